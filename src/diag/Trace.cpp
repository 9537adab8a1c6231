/*
 * Sends debug lines to the platform's output, either as given or after formatting them into a
 * temporary buffer.
 */
#include "diag/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/Platform.h"

namespace pj::diag {

void Trace(const char* line) { platform::DebugOutputLine(line); }

void TraceFormat(std::size_t bufferSize, const char* format, ...) {
    if (bufferSize == 0 || format == nullptr) return;
    std::vector<char> buffer(bufferSize, '\0');
    va_list args;
    va_start(args, format);
    // vsnprintf keeps room for the terminator: a bufferSize of 256 holds at most 255 characters of
    // text.
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    platform::DebugOutputLine(buffer.data());
}

}  // namespace pj::diag
