// The SoftKey_ control exports, the same in every soft driver.
#include "control/ControlExports.h"

#include <cstring>

#include "control/Call.h"
#include "control/Control.h"
#include "control/HandleTable.h"

using namespace softkey::control;

int SoftKey_SetStore(const char* path) {
    Control::Get().SetStore(path);
    return 0;
}

std::size_t SoftKey_GetStore(char* buf, std::size_t cap) {
    std::string path = Control::Get().StorePath();
    // Copies all or nothing: a path of 12 bytes needs a cap of at least 13. Otherwise buf is left
    // as it was, and the returned length tells the caller what to allocate.
    if (buf && cap > path.size()) std::memcpy(buf, path.c_str(), path.size() + 1);
    return path.size();
}

std::size_t SoftKey_ReadCallLog(char* buf, std::size_t cap) { return Control::Get().ReadLog(buf, cap); }

void SoftKey_ClearCallLog(void) { Control::Get().ClearLog(); }

int SoftKey_FailCall(const char* fn, unsigned nth, std::uint32_t code) {
    // The null check must come first, since building a std::string from a null pointer is
    // undefined.
    if (!fn) return -1;
    return Control::Get().AddFailure(fn, nth, code) ? 0 : -1;
}

int SoftKey_HostileCall(const char* fn, unsigned nth, unsigned mode) {
    if (!fn) return -1;
    return Control::Get().AddHostile(fn, nth, static_cast<Control::Hostile>(mode)) ? 0 : -1;
}

int SoftKey_SetLatency(const char* fn_or_star, unsigned ms) {
    if (!fn_or_star) return -1;
    return Control::Get().SetLatency(fn_or_star, ms) ? 0 : -1;
}

void SoftKey_Reset(void) {
    Control::Get().Reset();
    auto lock = LockDriver();
    HandleTable::Get().ForgetClosedWithParent();
    ResetCallTime();
}

void SoftKey_TakeCallTime(std::uint64_t* nanoseconds, std::uint64_t* calls) { TakeCallTime(nanoseconds, calls); }

unsigned SoftKey_OpenHandleCount(void) {
    // HandleTable has no lock of its own, so the count waits until a call running on another
    // thread has finished.
    auto lock = LockDriver();
    return static_cast<unsigned>(HandleTable::Get().OpenCount());
}

unsigned SoftKey_OpenHandleCountOf(const char* kind) {
    auto lock = LockDriver();
    return static_cast<unsigned>(HandleTable::Get().OpenCountOf(kind));
}

int SoftKey_Unplug(const char* device, unsigned nth) {
    auto lock = LockDriver();
    return Control::Get().SchedulePlug(device, false, nth) ? 0 : -1;
}

int SoftKey_Plug(const char* device, unsigned nth) {
    auto lock = LockDriver();
    return Control::Get().SchedulePlug(device, true, nth) ? 0 : -1;
}

int SoftKey_SetStoreAt(const char* path, unsigned nth) {
    auto lock = LockDriver();
    return Control::Get().ScheduleStore(path, nth) ? 0 : -1;
}
