/*
 * Looks up the optional log entry at run time and falls back to a do-nothing function, so the
 * result can be called without a null check.
 */
#include "diag/LogSink.h"

#include <cstring>

#include "platform/Platform.h"

namespace pj::diag {

void NoOpLogSink(const char*, ...) {}

LogSink ResolveLogSink() {
    platform::LibraryHandle module = platform::LoadLibraryByName("REVuz.dll");
    if (module == nullptr) return &NoOpLogSink;
    void* address = platform::LookupSymbol(module, "ExtendOutputDebugString");
    if (address == nullptr) return &NoOpLogSink;
    LogSink sink = nullptr;
    // The address is copied as bytes because standard C++ does not guarantee a cast from an object
    // pointer to a function pointer.
    std::memcpy(&sink, &address, sizeof(sink));
    return sink;
}

}  // namespace pj::diag
