#include "crypto/Gcrypt.h"

namespace softkey {

Bytes MpiBytes(gcry_mpi_t mpi) {
    Bytes out;
    if (!mpi) return out;
    size_t n = 0;
    // With a null buffer this only asks for the length. The value zero gives n = 0, and the second
    // print is skipped.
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
    // Item 0 of the token is its name and item 1 the value. The MPI is an object of its own, so
    // the token can be released before it is read.
    gcry_mpi_t mpi = gcry_sexp_nth_mpi(token, 1, GCRYMPI_FMT_USG);
    gcry_sexp_release(token);
    if (!mpi) return false;
    out = MpiBytes(mpi);
    gcry_mpi_release(mpi);
    return true;
}

}  // namespace softkey
