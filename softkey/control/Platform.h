// What a soft driver needs from the system, one backend file per build.
#pragma once

#include <string>

namespace softkey::control {

// The full path of the driver file this code was loaded from (empty when unknown).
std::string OwnModulePath();

// An environment variable of the process, or empty when unset.
std::string ReadEnv(const char* name);

// Frees the control state and the handle table of this copy. Called by the Windows entry point
// when the copy is unloaded on its own (FreeLibrary), so loading and unloading a driver any number
// of times keeps nothing of it; natively a copy stays mapped for the process (-z nodelete) and
// this is never called.
void ReleaseAtUnload();

// Waits ms milliseconds.
void SleepMs(unsigned ms);

// The two locks of a driver copy: the one every call holds while it runs, and the one of the
// control state. Both are recursive, usable from load time on without set-up, and need no
// tear-down, so a copy loaded and unloaded any number of times keeps nothing of them; neither
// brings in a threads runtime of its own.
enum class LockName { Driver, Control };
void AcquireLock(LockName name);
void ReleaseLock(LockName name);

// Holds one of them for a scope, or for as long as it is moved along.
class Locked {
public:
    Locked() = default;
    explicit Locked(LockName name) : name_(name), held_(true) { AcquireLock(name); }
    Locked(Locked&& other) noexcept : name_(other.name_), held_(other.held_) { other.held_ = false; }
    Locked& operator=(Locked&& other) noexcept {
        if (this != &other) {
            Unlock();
            name_ = other.name_;
            held_ = other.held_;
            other.held_ = false;
        }
        return *this;
    }
    ~Locked() { Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    void Unlock() {
        if (held_) {
            held_ = false;
            ReleaseLock(name_);
        }
    }

private:
    LockName name_ = LockName::Driver;
    bool held_ = false;
};

}  // namespace softkey::control
