// The system's lock: a std::mutex.
#include <mutex>

#include "Module.h"

namespace pj::pkcs11 {

SystemMutex::SystemMutex() : lock_(new std::mutex) {}
SystemMutex::~SystemMutex() { delete static_cast<std::mutex*>(lock_); }
void SystemMutex::lock() { static_cast<std::mutex*>(lock_)->lock(); }
void SystemMutex::unlock() { static_cast<std::mutex*>(lock_)->unlock(); }

}  // namespace pj::pkcs11
