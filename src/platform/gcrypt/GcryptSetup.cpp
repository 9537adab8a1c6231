#include "platform/gcrypt/GcryptSetup.h"

#include <cstdarg>

namespace pj::gcrypt {

namespace {

void DropLog(void*, int, const char*, va_list) {}

}  // namespace

bool Ready() {
    // Set up once, by whichever thread comes first; a local static needs no threads runtime.
    static const bool ready = [] {
        // In the Windows build libgpg-error is linked without its load-time constructor
        // (cmake/GpgErrorStatic.cmake), so it is initialised here; a second call is harmless.
        gpg_err_init();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        gcry_set_log_handler(DropLog, nullptr);
#pragma GCC diagnostic pop
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;
        if (gcry_check_version(nullptr) == nullptr) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

}  // namespace pj::gcrypt
