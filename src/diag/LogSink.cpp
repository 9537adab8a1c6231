#include "diag/LogSink.h"

#include <atomic>
#include <cstring>

#include "platform/Platform.h"

namespace pj::diag {

void NoOpLogSink(const char*, ...) {}

LogSink ResolveLogSink() {
    // The companion is never released once it is loaded, so every later resolution would find
    // the same module and the same entry: the first one found is kept. A resolution that finds
    // nothing is tried again at the next call, as the companion may be put in place later.
    static std::atomic<LogSink> found{nullptr};
    if (LogSink sink = found.load(std::memory_order_acquire)) return sink;
    platform::LibraryHandle module = platform::LoadLibraryByName("REVuz.dll");
    if (module == nullptr) return &NoOpLogSink;
    void* address = platform::LookupSymbol(module, "ExtendOutputDebugString");
    if (address == nullptr) return &NoOpLogSink;
    LogSink sink = nullptr;
    std::memcpy(&sink, &address, sizeof(sink));
    found.store(sink, std::memory_order_release);
    return sink;
}

}  // namespace pj::diag
