// Digests (SM3, SHA-1, SHA-256, and MD5 for the CryptoAPI provider), PBKDF2 for the PIN store, and random bytes.
#pragma once

#include <gcrypt.h>

#include <cstddef>
#include <string_view>

#include "crypto/Bytes.h"

namespace softkey {

enum class HashAlg { Sm3, Sha1, Sha256, Md5 };

std::size_t HashSize(HashAlg alg);

// An incremental digest; movable, not copyable.
class Digest {
public:
    Digest() = default;
    explicit Digest(HashAlg alg);
    Digest(Digest&& other) noexcept;
    Digest& operator=(Digest&& other) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    ~Digest();

    bool valid() const { return hd_ != nullptr; }
    HashAlg alg() const { return alg_; }
    void Update(const void* data, std::size_t size);
    // Ends the digest; the object may not be updated afterwards.
    Bytes Final();

private:
    gcry_md_hd_t hd_ = nullptr;
    HashAlg alg_ = HashAlg::Sm3;
};

Bytes Hash(HashAlg alg, const void* data, std::size_t size);
inline Bytes Hash(HashAlg alg, const Bytes& data) { return Hash(alg, data.data(), data.size()); }

// PBKDF2-HMAC-SHA256; false when libgcrypt refuses the parameters.
bool Pbkdf2Sha256(std::string_view secret, const Bytes& salt, unsigned iterations, std::size_t size,
                  Bytes& out);

Bytes RandomBytes(std::size_t size);

}  // namespace softkey
