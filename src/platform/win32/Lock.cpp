// The library lock: a slim reader/writer lock taken exclusively. It is statically initialised,
// needs no setup or release at load and unload, and keeps the library free of the POSIX-threads
// runtime.
#include <windows.h>

#include "platform/Platform.h"

namespace pj::platform {

namespace {
SRWLOCK g_libraryLock = SRWLOCK_INIT;
}  // namespace

void LockLibrary() { AcquireSRWLockExclusive(&g_libraryLock); }

void UnlockLibrary() { ReleaseSRWLockExclusive(&g_libraryLock); }

}  // namespace pj::platform
