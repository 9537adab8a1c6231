#include "crypto/Gcrypt.h"

#include <cstdarg>

namespace softkey {

namespace {

void DropLog(void*, int, const char*, va_list) {}

}  // namespace

void EnsureGcrypt() {
    // Set up once, by whichever thread comes first; a local static needs no threads runtime.
    static const bool ready = [] {
        // In the Windows build libgpg-error is linked without its load-time constructor
        // (cmake/GpgErrorStatic.cmake), so it is initialised here; a second call is harmless.
        gpg_err_init();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        gcry_set_log_handler(DropLog, nullptr);
#pragma GCC diagnostic pop
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            // A test key keeps its secrets in ordinary memory; secure memory would need
            // privileges the tests do not have.
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    (void)ready;
}

Bytes MpiBytes(gcry_mpi_t mpi) {
    Bytes out;
    if (!mpi) return out;
    size_t n = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &n, mpi) != 0) return out;
    out.resize(n);
    if (n && gcry_mpi_print(GCRYMPI_FMT_USG, out.data(), n, &n, mpi) != 0) out.clear();
    out.resize(n);
    return out;
}

bool SexpValue(gcry_sexp_t sexp, const char* name, Bytes& out) {
    out.clear();
    gcry_sexp_t token = gcry_sexp_find_token(sexp, name, 0);
    if (!token) return false;
    gcry_mpi_t mpi = gcry_sexp_nth_mpi(token, 1, GCRYMPI_FMT_USG);
    gcry_sexp_release(token);
    if (!mpi) return false;
    out = MpiBytes(mpi);
    gcry_mpi_release(mpi);
    return true;
}

}  // namespace softkey
