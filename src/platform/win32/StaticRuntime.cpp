// What the statically linked GCC runtime keeps of a load, and its release at unload.
//
// The runtime keeps, for the life of the image and beyond: the emergency pool of exceptions
// (allocated at start-up), a semaphore for each of its internal locks (the unwinder's list of
// registered frames, emulated thread-local storage) and a TLS slot for each of its keys. Nothing
// of it is given back when the DLL is freed, so every load and unload would lose a block of memory,
// a handle and, once an exception was thrown, a TLS slot (of which a process has about a
// thousand). The link sends the image's CreateSemaphoreW, TlsAlloc, TlsFree and CloseHandle
// through the functions below (-Wl,--wrap, see pj_release_static_runtime in cmake/Common.cmake):
// they note the semaphores and slots handed out and forget those given back, so at unload exactly
// what is still outstanding is released, whoever in the image took it.
#include "platform/win32/StaticRuntime.h"

#include <windows.h>

namespace __gnu_cxx {
// The runtime's own release of its emergency pool.
void __freeres() noexcept;
}  // namespace __gnu_cxx

// The assembler names of an import slot's wrapped and real symbols. On x86 C names carry a leading
// underscore and the slot a decorated stdcall name ("__imp__Name@N" in the assembler); on x64
// neither ("__imp_Name").
#if defined(__i386__)
#define PJ_WRAPPED_SLOT(kind, name, bytes) "___" #kind "__imp__" #name "@" #bytes
#else
#define PJ_WRAPPED_SLOT(kind, name, bytes) "__" #kind "___imp_" #name
#endif

extern "C" {
// The import slots themselves, as the wrapped link names them.
extern HANDLE(WINAPI* const pj_real_CreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG,
                                                      LPCWSTR) __asm__(PJ_WRAPPED_SLOT(real, CreateSemaphoreW, 16));
extern DWORD(WINAPI* const pj_real_TlsAlloc)() __asm__(PJ_WRAPPED_SLOT(real, TlsAlloc, 0));
extern BOOL(WINAPI* const pj_real_TlsFree)(DWORD) __asm__(PJ_WRAPPED_SLOT(real, TlsFree, 4));
extern BOOL(WINAPI* const pj_real_CloseHandle)(HANDLE) __asm__(PJ_WRAPPED_SLOT(real, CloseHandle, 4));
}

namespace {

// A handful at most (the runtime's two locks and one key, a library's slot); beyond that they are
// left to the process.
constexpr int kKept = 16;

// A small set of values under a lock of its own (statically initialised).
template <typename T>
class Noted {
public:
    void Add(T value) {
        AcquireSRWLockExclusive(&lock_);
        for (int i = 0; i < kKept; ++i) {
            if (!used_[i]) {
                values_[i] = value;
                used_[i] = true;
                break;
            }
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    void Remove(T value) {
        AcquireSRWLockExclusive(&lock_);
        for (int i = 0; i < kKept; ++i) {
            if (used_[i] && values_[i] == value) used_[i] = false;
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    // Hands every value still noted to release, and forgets it.
    template <typename Release>
    void ReleaseAll(Release release) {
        AcquireSRWLockExclusive(&lock_);
        for (int i = 0; i < kKept; ++i) {
            if (used_[i]) {
                used_[i] = false;
                release(values_[i]);
            }
        }
        ReleaseSRWLockExclusive(&lock_);
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    T values_[kKept] = {};
    bool used_[kKept] = {};
};

Noted<HANDLE> g_semaphores;
Noted<DWORD> g_slots;

HANDLE WINAPI NotedCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCWSTR name) {
    HANDLE semaphore = pj_real_CreateSemaphoreW(attributes, initial, maximum, name);
    if (semaphore != nullptr) g_semaphores.Add(semaphore);
    return semaphore;
}

BOOL WINAPI NotedCloseHandle(HANDLE handle) {
    g_semaphores.Remove(handle);
    return pj_real_CloseHandle(handle);
}

DWORD WINAPI NotedTlsAlloc() {
    const DWORD slot = pj_real_TlsAlloc();
    if (slot != TLS_OUT_OF_INDEXES) g_slots.Add(slot);
    return slot;
}

BOOL WINAPI NotedTlsFree(DWORD slot) {
    g_slots.Remove(slot);
    return pj_real_TlsFree(slot);
}

}  // namespace

extern "C" {
// What the runtime's objects call through instead of the import slots.
__attribute__((used)) HANDLE(WINAPI* pj_wrap_CreateSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) __asm__(
    PJ_WRAPPED_SLOT(wrap, CreateSemaphoreW, 16)) = &NotedCreateSemaphoreW;
__attribute__((used)) DWORD(WINAPI* pj_wrap_TlsAlloc)() __asm__(PJ_WRAPPED_SLOT(wrap, TlsAlloc, 0)) = &NotedTlsAlloc;
__attribute__((used)) BOOL(WINAPI* pj_wrap_TlsFree)(DWORD) __asm__(PJ_WRAPPED_SLOT(wrap, TlsFree, 4)) = &NotedTlsFree;
__attribute__((used)) BOOL(WINAPI* pj_wrap_CloseHandle)(HANDLE) __asm__(PJ_WRAPPED_SLOT(wrap, CloseHandle, 4)) =
    &NotedCloseHandle;
}

namespace pj::platform {

void ReleaseStaticRuntime() {
    __gnu_cxx::__freeres();
    g_semaphores.ReleaseAll([](HANDLE semaphore) { pj_real_CloseHandle(semaphore); });
    g_slots.ReleaseAll([](DWORD slot) { pj_real_TlsFree(slot); });
}

}  // namespace pj::platform
