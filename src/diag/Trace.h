// The debug output channel: fixed progress lines and lines formatted into a zeroed buffer of
// fixed size, each written whole in one call.
#pragma once

#include <cstddef>

namespace pj::diag {

void Trace(const char* line);

// Formats with the C rules into a zeroed buffer of bufferSize bytes (cut to fit) and writes it.
void TraceFormat(std::size_t bufferSize, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace pj::diag
