// Quoting of one argument of a Windows command line, checked as text on every build: what the
// child's C runtime splits back must be the argument itself.
#include <gtest/gtest.h>

#include "platform/win32/CommandLine.h"

namespace {

TEST(QuoteArgument, QuotesOnlyWhatTheRuntimeWouldSplitAndKeepsBackslashes) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\keys\\store", "C:\\keys\\store"},       // backslashes alone mean nothing
        {"", "\"\""},                                 // an empty argument still counts
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                 // a backslash before a quote is doubled
        {"C:\\my keys\\", "\"C:\\my keys\\\\\""},     // and before the closing quote
        {"\xC9\xEE \xDB\xDA", "\"\xC9\xEE \xDB\xDA\""},  // bytes of a code page pass as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pj::platform::QuoteArgument(c.arg), c.quoted) << c.arg;
    }
}

}  // namespace
