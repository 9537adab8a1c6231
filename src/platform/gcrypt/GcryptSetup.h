// libgcrypt's set-up and owners of its S-expressions and integers, for every piece built on
// libgcrypt: the Windows build's signature checks and seal signatures, the soft keys' crypto.
#pragma once

#include <gcrypt.h>

#include <cstddef>

namespace pj::gcrypt {

// Initialises libgcrypt once per process, or accepts a host's initialisation as it is, and drops
// its log output (it would otherwise print notes on the console of a Windows host). Secure memory
// is left off: public keys need none, and a soft key keeps its secrets in ordinary memory, since
// secure memory needs privileges the tests do not have. False when libgcrypt refuses to start.
bool Ready();

// Owns an S-expression.
class Sexp {
public:
    Sexp() = default;
    explicit Sexp(gcry_sexp_t s) : s_(s) {}
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(s_); }
    gcry_sexp_t get() const { return s_; }
    // For a libgcrypt call that writes one: whatever was held is released first.
    gcry_sexp_t* out() {
        gcry_sexp_release(s_);
        s_ = nullptr;
        return &s_;
    }

private:
    gcry_sexp_t s_ = nullptr;
};

// Owns a multi-precision integer. libgcrypt wipes an MPI's limbs when it frees them.
class Mpi {
public:
    Mpi() = default;
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
    ~Mpi() { gcry_mpi_release(m_); }
    gcry_mpi_t get() const { return m_; }
    // For a libgcrypt call that writes one: whatever was held is released first.
    gcry_mpi_t* out() {
        gcry_mpi_release(m_);
        m_ = nullptr;
        return &m_;
    }
    // Unsigned big-endian bytes.
    bool Scan(const unsigned char* bytes, std::size_t length) {
        return gcry_mpi_scan(out(), GCRYMPI_FMT_USG, bytes, length, nullptr) == 0;
    }

private:
    gcry_mpi_t m_ = nullptr;
};

}  // namespace pj::gcrypt
