#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cstdlib>

#include "control/Platform.h"

namespace softkey::control {

namespace {
void Anchor() {}

pthread_mutex_t g_driverLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_mutex_t g_controlLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

pthread_mutex_t& LockOf(LockName name) { return name == LockName::Driver ? g_driverLock : g_controlLock; }
}  // namespace

void AcquireLock(LockName name) { pthread_mutex_lock(&LockOf(name)); }

void ReleaseLock(LockName name) { pthread_mutex_unlock(&LockOf(name)); }

void SleepMs(unsigned ms) {
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

std::string OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

std::string ReadEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace softkey::control
