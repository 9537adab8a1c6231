#include <windows.h>

#include "control/Platform.h"
#include "platform/win32/StaticRuntime.h"

namespace softkey::control {

namespace {
void Anchor() {}

// A slim reader/writer lock taken exclusively, made recursive by remembering its owner: only the
// owning thread ever finds its own id there.
struct RecursiveLock {
    SRWLOCK lock = SRWLOCK_INIT;
    volatile LONG owner = 0;
    unsigned depth = 0;
};

RecursiveLock g_driverLock;
RecursiveLock g_controlLock;

RecursiveLock& LockOf(LockName name) { return name == LockName::Driver ? g_driverLock : g_controlLock; }
}  // namespace

void AcquireLock(LockName name) {
    RecursiveLock& l = LockOf(name);
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    if (InterlockedCompareExchange(&l.owner, 0, 0) == self) {
        ++l.depth;
        return;
    }
    AcquireSRWLockExclusive(&l.lock);
    InterlockedExchange(&l.owner, self);
    l.depth = 1;
}

void ReleaseLock(LockName name) {
    RecursiveLock& l = LockOf(name);
    if (--l.depth == 0) {
        InterlockedExchange(&l.owner, 0);
        ReleaseSRWLockExclusive(&l.lock);
    }
}

void SleepMs(unsigned ms) { Sleep(ms); }

std::string OwnModulePath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&Anchor), &self)) {
        return {};
    }
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    return std::string(path, n);
}

// The process environment itself rather than the C runtime's copy, so a variable set by the
// host with SetEnvironmentVariable is seen as well.
std::string ReadEnv(const char* name) {
    char small[512];
    DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    if (n == 0) return {};
    if (n < sizeof small) return std::string(small, n);
    std::string big(n, '\0');
    n = GetEnvironmentVariableA(name, big.data(), n);
    big.resize(n);
    return big;
}

}  // namespace softkey::control

// The entry point of every soft driver copy.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved argument means the process is exiting: its memory goes with it.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        softkey::control::ReleaseAtUnload();
        pj::platform::ReleaseStaticRuntime();
    }
    return TRUE;
}
