// Stand-in for the companion log library: every line a caller formats is appended, with a
// newline, to the file named by REVUZ_LOG_FILE; without that variable the lines are dropped.
// Each line goes out in one write in append mode, so lines of several writers never interleave.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/Append.h"
#include "platform/CallingConvention.h"

#define REVUZ_EXPORT extern "C" PJ_LIBRARY_EXPORT

namespace {

// Formats with the C rules into a string of whatever length the line needs.
bool FormatLine(std::string& line, const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) return false;
    if (static_cast<std::size_t>(needed) < sizeof(small)) {
        line.assign(small, static_cast<std::size_t>(needed));
        return true;
    }
    line.assign(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(&line[0], line.size(), format, args);
    line.resize(static_cast<std::size_t>(needed));
    return true;
}

}  // namespace

REVUZ_EXPORT void ExtendOutputDebugString(const char* format, ...) {
    // Logging must never fail its caller: every problem ends in silence.
    if (format == nullptr) return;
    try {
        std::string name;
        if (!revuz::LogFileName(name)) return;
        std::string line;
        va_list args;
        va_start(args, format);
        const bool formatted = FormatLine(line, format, args);
        va_end(args);
        if (!formatted) return;
        line += '\n';
        revuz::AppendWhole(name, line);
    } catch (...) {
    }
}
