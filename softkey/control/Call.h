// One call of a soft driver as the driver serves it: the latency a test asked for, the driver
// lock, an injected failure or the real work, and one call-log line with the arguments that are
// not secret. A PIN is logged as *** and never copied anywhere else.
//
// Call-log line: [STEM] Name(arg=value, ...) = 0x0000000A, with " injected" after a result a
// test asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "control/Platform.h"

namespace softkey::control {

// The lock every call of a driver holds while it runs; the control calls that look at the
// handle table take it too.
Locked LockDriver();

// The time the driver's calls took from their start (after any latency asked for) to their
// result, and how many there were, since the last take; the counters start again from zero.
void TakeCallTime(std::uint64_t* nanoseconds, std::uint64_t* calls);
void ResetCallTime();

// What a driver answers when its own work runs out of memory or fails unexpectedly.
struct CallFaults {
    std::uint32_t outOfMemory;
    std::uint32_t unexpected;
};

class Call {
public:
    Call(const char* fn, CallFaults faults);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Call& Num(const char* name, std::uint64_t value);
    Call& Int(const char* name, std::int64_t value);
    Call& Hex(const char* name, std::uint32_t value);
    Call& Str(const char* name, const char* text);
    Call& Secret(const char* name, const char* text);
    Call& Buf(const char* name, const void* buffer);
    // A buffer the call writes its output to, logged as Buf: fixedLength bytes, or (0) as many
    // as the call's in/out length says once it returns. The garble mode flips its last byte.
    Call& Out(const char* name, void* buffer, std::size_t fixedLength = 0);
    // A length in/out pointer: its value on entry.
    Call& Len(const char* name, const std::uint32_t* length);
    Call& Handle(const char* name, const void* handle);

    // Body returns the driver's 32-bit result type; so does Run.
    template <class Body>
    auto Run(Body&& body) -> decltype(body()) {
        using Result = decltype(body());
        static_assert(sizeof(Result) == sizeof(std::uint32_t), "driver results are 32 bits");
        Result rc;
        bool injected = false;
        int hostile = 0;
        if (auto fail = Injected()) {
            rc = static_cast<Result>(*fail);
            injected = true;
        } else if ((hostile = HostileMode()) == kNothing) {
            rc = static_cast<Result>(0);
            injected = true;
        } else {
            try {
                rc = body();
            } catch (const std::bad_alloc&) {
                rc = static_cast<Result>(faults_.outOfMemory);
            } catch (...) {
                rc = static_cast<Result>(faults_.unexpected);
            }
        }
        if (hostile != 0 && rc == static_cast<Result>(0)) injected = Falsify(hostile) || injected;
        Finish(static_cast<std::uint32_t>(rc), injected);
        return rc;
    }

private:
    static constexpr int kNothing = 1;
    std::optional<std::uint32_t> Injected();
    // The hostile mode a test asked for this call (0: none).
    int HostileMode();
    // Applies a length mode to the call's in/out length, or the garble mode to its output, after
    // a successful call; true if applied.
    bool Falsify(int mode);
    void Finish(std::uint32_t rc, bool injected);
    void Add(const char* name, const std::string& value);

    const char* fn_;
    CallFaults faults_;
    std::chrono::steady_clock::time_point start_;
    std::string args_;
    // The last in/out length pointer the call named: the length of its output.
    std::uint32_t* outLength_ = nullptr;
    unsigned char* out_ = nullptr;
    std::size_t outFixedLength_ = 0;
    Locked lock_;
};

}  // namespace softkey::control
