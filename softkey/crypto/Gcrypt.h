// libgcrypt set-up and the few conversions every crypto file needs.
#pragma once

#include <gcrypt.h>

#include "crypto/Bytes.h"

namespace softkey {

// Initialises libgcrypt once per process (or accepts a host's initialisation) and silences its
// log output, which would otherwise print notes on the console of a Windows host.
void EnsureGcrypt();

// Unsigned big-endian bytes of an MPI, without leading zeros (an empty vector for zero).
Bytes MpiBytes(gcry_mpi_t mpi);

// The value of token name inside an S-expression, as unsigned bytes; false when absent.
bool SexpValue(gcry_sexp_t sexp, const char* name, Bytes& out);

// Owns an S-expression.
class Sexp {
public:
    Sexp() = default;
    explicit Sexp(gcry_sexp_t s) : s_(s) {}
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(s_); }
    gcry_sexp_t get() const { return s_; }
    gcry_sexp_t* out() {
        gcry_sexp_release(s_);
        s_ = nullptr;
        return &s_;
    }

private:
    gcry_sexp_t s_ = nullptr;
};

}  // namespace softkey
