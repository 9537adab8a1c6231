// The system's lock: a slim reader/writer lock taken exclusively (no threads runtime needed).
#include <windows.h>

#include "Module.h"

namespace pj::pkcs11 {

SystemMutex::SystemMutex() : lock_(new SRWLOCK) { InitializeSRWLock(static_cast<SRWLOCK*>(lock_)); }
SystemMutex::~SystemMutex() { delete static_cast<SRWLOCK*>(lock_); }
void SystemMutex::lock() { AcquireSRWLockExclusive(static_cast<SRWLOCK*>(lock_)); }
void SystemMutex::unlock() { ReleaseSRWLockExclusive(static_cast<SRWLOCK*>(lock_)); }

}  // namespace pj::pkcs11
