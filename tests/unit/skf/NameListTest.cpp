// Name lists as drivers hand them back, well-formed or not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "skf/NameList.h"

namespace pj::skf {
namespace {

// A driver answer: the size it reports and the bytes it writes (at most the size offered).
struct Answer {
    ULONG reportedSize;
    std::string bytes;
    ULONG sizeQueryResult = SAR_OK;
};

auto Driver(const Answer& answer) {
    return [&answer](LPSTR buffer, ULONG* size) -> ULONG {
        if (buffer == nullptr) {
            *size = answer.reportedSize;
            return answer.sizeQueryResult;
        }
        const std::size_t n = answer.bytes.size() < *size ? answer.bytes.size() : *size;
        std::memcpy(buffer, answer.bytes.data(), n);
        *size = answer.reportedSize;
        return SAR_OK;
    };
}

ULONG Enumerate(NameList& list, const Answer& answer) { return list.Enumerate(Driver(answer)); }

// The first name alone, as callers that open the first application or device take it.
ULONG EnumerateFirst(const Answer& answer, std::string* first) {
    return NameList::EnumerateFirst(Driver(answer), [] {}, first);
}

TEST(NameList, WalksOnlyWhatTheDriverReported) {
    struct Case {
        Answer answer;
        std::vector<std::string> names;
    } cases[] = {
        {{10, std::string("KEY1\0KEY2\0", 10) + '\0'}, {"KEY1", "KEY2"}},
        {{11, std::string("KEY1\0KEY2\0\0", 11)}, {"KEY1", "KEY2"}},
        {{9, std::string("KEY1\0KEY2", 9)}, {"KEY1", "KEY2"}},      // no final empty name
        {{7, std::string("KEY1\0KEY2", 9)}, {"KEY1", "KE"}},        // cut at the reported length
        {{1, std::string("\0", 1)}, {}},
        {{0, ""}, {}},
    };
    for (const Case& c : cases) {
        NameList list;
        ASSERT_EQ(Enumerate(list, c.answer), SAR_OK);
        EXPECT_EQ(list.Names(), c.names) << c.answer.reportedSize;
        std::string first = "stale";
        ASSERT_EQ(EnumerateFirst(c.answer, &first), SAR_OK);
        EXPECT_EQ(first, c.names.empty() ? std::string() : c.names.front()) << c.answer.reportedSize;
    }
}

TEST(NameList, VisitStopsWhereTheVisitorSays) {
    const char bytes[] = "A\0BB\0CCC\0\0DDDD";
    std::vector<std::string> seen;
    NameList::VisitNames(bytes, sizeof(bytes) - 1, [&seen](std::string_view name) {
        seen.emplace_back(name);
        return name != "BB";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "BB"}));
    seen.clear();
    NameList::VisitNames(bytes, sizeof(bytes) - 1, [&seen](std::string_view name) {
        seen.emplace_back(name);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "BB", "CCC"}));  // the empty name ends the list
}

TEST(NameList, AbsurdSizesAndFailedQueriesFail) {
    NameList list;
    EXPECT_NE(Enumerate(list, {NameList::kMaxListSize + 1, ""}), SAR_OK);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(Enumerate(list, {0xFFFFFFFFu, ""}), 1u);
    EXPECT_EQ(Enumerate(list, {5, "", SAR_FAIL}), SAR_FAIL);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.First(), "");
    std::string first = "stale";
    EXPECT_EQ(EnumerateFirst({5, "", SAR_FAIL}, &first), SAR_FAIL);
    EXPECT_EQ(first, "");
    EXPECT_EQ(EnumerateFirst({0xFFFFFFFFu, ""}, &first), 1u);
}

}  // namespace
}  // namespace pj::skf
