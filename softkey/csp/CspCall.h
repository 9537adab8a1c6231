// One call of the provider: the shared call machinery of the soft drivers (latency, the driver
// lock, an injected failure, one call-log line) around work that answers 0 or the error it
// fails with. The entry answers TRUE, or FALSE with that error as the thread's last error,
// which is set after everything else of the call has run, so nothing can overwrite it.
//
// Call-log line: [STEM] CPName(arg=value, ...) = 0x80090016, 0x00000000 for success; an injected
// code (FailCall) answers as the error it names without the work being done.
#pragma once

#include <cstdint>

#include "control/Call.h"
#include "csp/Errors.h"
#include "csp/Exports.h"

namespace softkey::csp {

// A provider handle as the call log names it ("ctx3", "key4", "hash5").
inline const void* AsHandle(std::uintptr_t handle) { return reinterpret_cast<const void*>(handle); }

// Sets the thread's last error: SetLastError on Windows, errno natively.
void SetProviderError(std::uint32_t code);

// Keeps the provider loaded for the rest of the process once a context was acquired (Windows;
// natively the link does it).
void KeepProviderLoaded();

class CspCall : public control::Call {
public:
    explicit CspCall(const char* fn) : control::Call(fn, {kNoMemory, kFailed}) {}

private:
    static constexpr std::uint32_t kNoMemory = pj::platform::cryptoapi::NTE_NO_MEMORY;
    static constexpr std::uint32_t kFailed = pj::platform::cryptoapi::NTE_FAIL;
};

// Runs the call (a function that makes a CspCall, logs its arguments and returns call.Run(...))
// and answers as the provider interface wants it.
template <class Serve>
ProviderBool Answer(Serve&& serve) {
    const std::uint32_t error = serve();  // the call, its lock and its log line end here
    if (error == 0) return 1;
    SetProviderError(error);
    return 0;
}

// Variable-length results with the CryptoAPI conventions: a null buffer asks the size; a
// buffer shorter than the value fails with ERROR_MORE_DATA; the size needed is stored either
// way, and nothing is written past the capacity the caller gave.
std::uint32_t Deliver(const void* value, std::uint32_t size, unsigned char* data, std::uint32_t* length);

}  // namespace softkey::csp
