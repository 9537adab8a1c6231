// RSA keys and signatures: generation, PKCS#1 v1.5 type-1 signing of data as given (what an
// SKF key's RSASignData does) and of a SHA-256 DigestInfo (what a certificate needs).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Bytes.h"

namespace softkey {

// All values unsigned big-endian without leading zeros, as libgcrypt produces them
// (u = p^-1 mod q, libgcrypt's convention).
struct RsaKey {
    Bytes n, e, d, p, q, u;
    unsigned Bits() const;
    std::size_t ModulusBytes() const { return (Bits() + 7) / 8; }
    void Wipe();
};

bool RsaGenerate(unsigned bits, RsaKey& key);

// Type-1 padding of the data itself, no DigestInfo: the data must fit k - 11 bytes.
// The signature is exactly k bytes long.
bool RsaSignRaw(const RsaKey& key, const std::uint8_t* data, std::size_t size, Bytes& signature);
bool RsaVerifyRaw(const Bytes& n, const Bytes& e, const std::uint8_t* data, std::size_t size,
                  const std::uint8_t* signature, std::size_t signatureSize);

// sha256WithRSAEncryption over an already computed SHA-256 digest.
bool RsaSignSha256(const RsaKey& key, const Bytes& digest, Bytes& signature);

}  // namespace softkey
