// SM2 over the curve sm2p256v1: keys, the Z value of GM/T 0009 and signatures of a digest e.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Bytes.h"

namespace softkey {

constexpr std::size_t kSm2FieldBytes = 32;

// The user ID both sides assume when none is agreed (GM/T 0009).
constexpr char kSm2DefaultId[] = "1234567812345678";
constexpr std::size_t kSm2DefaultIdSize = 16;

// d, x and y are exactly 32 bytes each.
struct Sm2Key {
    Bytes d, x, y;
    void Wipe() { softkey::Wipe(d); }
};

bool Sm2Generate(Sm2Key& key);

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA); empty when the ID is longer than
// the 16-bit ENTL allows or the coordinates are not 32 bytes.
Bytes Sm2Z(const Bytes& x, const Bytes& y, const std::uint8_t* id, std::size_t idSize);

// e = SM3(Z || M), the digest an SM2 key signs.
Bytes Sm2MessageDigest(const Bytes& x, const Bytes& y, const std::uint8_t* id, std::size_t idSize,
                       const std::uint8_t* message, std::size_t messageSize);

// Signs the 32-byte digest e itself; r and s come out 32 bytes each.
bool Sm2SignDigest(const Sm2Key& key, const std::uint8_t* e, std::size_t eSize, Bytes& r, Bytes& s);
bool Sm2VerifyDigest(const Bytes& x, const Bytes& y, const std::uint8_t* e, std::size_t eSize, const Bytes& r,
                     const Bytes& s);

}  // namespace softkey
