// One SKF call as the driver serves it: the latency a test asked for, the driver lock, an
// injected failure or the real work, and one call-log line with the arguments that are not
// secret. A PIN is logged as *** and never copied anywhere else.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "skf/SkfTypes.h"

namespace softkey::driver {

using pj::skf::ULONG;

// The lock every SKF call holds while it runs; the control calls that look at the handle
// table take it too.
std::unique_lock<std::recursive_mutex> LockDriver();

class Call {
public:
    explicit Call(const char* fn);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Call& Num(const char* name, std::uint64_t value);
    Call& Hex(const char* name, std::uint32_t value);
    Call& Str(const char* name, const char* text);
    Call& Secret(const char* name, const char* text);
    Call& Buf(const char* name, const void* buffer);
    // A length in/out pointer: its value on entry.
    Call& Len(const char* name, const ULONG* length);
    Call& Handle(const char* name, const void* handle);

    template <class Body>
    ULONG Run(Body&& body) {
        ULONG rc;
        bool injected = false;
        if (auto fail = Injected()) {
            rc = *fail;
            injected = true;
        } else {
            try {
                rc = body();
            } catch (const std::bad_alloc&) {
                rc = pj::skf::SAR_MEMORYERR;
            } catch (...) {
                rc = pj::skf::SAR_UNKNOWNERR;
            }
        }
        Finish(rc, injected);
        return rc;
    }

private:
    std::optional<ULONG> Injected();
    void Finish(ULONG rc, bool injected);
    void Add(const char* name, const std::string& value);

    const char* fn_;
    std::string args_;
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace softkey::driver
