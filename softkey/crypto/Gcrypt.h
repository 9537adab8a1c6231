// libgcrypt set-up and the few conversions every crypto file needs.
#pragma once

#include <gcrypt.h>

#include "crypto/Bytes.h"
#include "platform/gcrypt/GcryptSetup.h"

namespace softkey {

using pj::gcrypt::Sexp;

// libgcrypt ready for use (pj::gcrypt::Ready), before any other call of it.
inline void EnsureGcrypt() { (void)pj::gcrypt::Ready(); }

// Unsigned big-endian bytes of an MPI, without leading zeros (an empty vector for zero).
Bytes MpiBytes(gcry_mpi_t mpi);

// The value of token name inside an S-expression, as unsigned bytes; false when absent.
bool SexpValue(gcry_sexp_t sexp, const char* name, Bytes& out);

}  // namespace softkey
