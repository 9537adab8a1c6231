#include "diag/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/Platform.h"

namespace pj::diag {

void Trace(const char* line) { platform::DebugOutputLine(line); }

void TraceFormat(std::size_t bufferSize, const char* format, ...) {
    if (bufferSize == 0 || format == nullptr || !platform::DebugOutputEnabled()) return;
    // The line is cut to the buffer's size as before; the common sizes live on the stack, and
    // vsnprintf ends the text with its NUL, so nothing needs zeroing first.
    char small[1024];
    std::vector<char> large;
    char* buffer = small;
    if (bufferSize > sizeof(small)) {
        large.resize(bufferSize);
        buffer = large.data();
    }
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, bufferSize, format, args);
    va_end(args);
    if (written < 0) buffer[0] = '\0';
    platform::DebugOutputLine(buffer);
}

}  // namespace pj::diag
