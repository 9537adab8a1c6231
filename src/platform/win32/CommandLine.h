// One argument of a Windows command line, quoted so that the C runtime of the child splits it
// back to the same bytes: backslashes count only before a double quote (doubled there, and the
// quote escaped), and an argument with no blank or quote is left as it is. Used by the programs
// that start others (the tool, the test kit); the library itself starts none.
#pragma once

#include <string>

namespace pj::platform {

inline std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote, every backslash is doubled.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace pj::platform
