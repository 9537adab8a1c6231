// libgcrypt's set-up and an owner of its S-expressions, for every piece built on libgcrypt: the
// Windows build's signature checks and the soft keys' crypto.
#pragma once

#include <gcrypt.h>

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

}  // namespace pj::gcrypt
