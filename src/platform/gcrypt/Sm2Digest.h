// The digest an SM2 signature is made over (GM/T 0009): e = SM3(Z || M) with
// Z = SM3(ENTL || ID || a || b || Gx || Gy || Px || Py), a, b and G those of the curve sm2p256v1
// as libgcrypt knows it and P the signer's public point. Signing and checking both start here.
#pragma once

#include <cstddef>

namespace pj::gcrypt {

// libgcrypt's name of the SM2 curve.
inline constexpr char kSm2CurveName[] = "sm2p256v1";
inline constexpr std::size_t kSm2FieldBytes = 32;

// e for the message under the public point (04 || X || Y, 65 bytes) and user ID, into e (32
// bytes). False when the point is not an uncompressed point of that size, the ID is longer than
// its 16-bit bit length allows, or libgcrypt cannot hash.
bool Sm2MessageDigest(const unsigned char* point, std::size_t pointLength, const unsigned char* userId,
                      std::size_t userIdLength, const unsigned char* message, std::size_t messageLength,
                      unsigned char* e);

}  // namespace pj::gcrypt
