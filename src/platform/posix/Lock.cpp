// The library lock: a statically initialised mutex, ready before any constructor runs.
#include <pthread.h>

#include "platform/Platform.h"

namespace pj::platform {

namespace {
pthread_mutex_t g_libraryLock = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void LockLibrary() { pthread_mutex_lock(&g_libraryLock); }

void UnlockLibrary() { pthread_mutex_unlock(&g_libraryLock); }

}  // namespace pj::platform
