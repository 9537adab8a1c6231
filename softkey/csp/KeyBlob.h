// RSA public keys as CryptoAPI exchanges them (PUBLICKEYBLOB): BLOBHEADER (type 6, version 2,
// reserved 0, the key's algorithm), RSAPUBKEY ("RSA1", bit length, public exponent), then the
// modulus, bit length / 8 bytes, least significant byte first. All fields little-endian.
#pragma once

#include <cstdint>

#include "crypto/Bytes.h"
#include "platform/cryptoapi/CryptoApi.h"

namespace softkey::csp {

// n and e big-endian. False when e does not fit 32 bits or n is empty.
bool WritePublicKeyBlob(const Bytes& n, const Bytes& e, pj::platform::cryptoapi::AlgId algorithm, Bytes& blob);

// 0 with n and e big-endian (without leading zeros), or the error an import answers with:
// NTE_BAD_TYPE (not a public key blob), NTE_BAD_VER, NTE_BAD_ALGID (not an RSA key), NTE_BAD_DATA
// (short, not "RSA1", a bit length that is not a whole number of bytes from 512 to 16384, an
// even or tiny exponent, an even modulus).
std::uint32_t ReadPublicKeyBlob(const unsigned char* data, std::uint32_t size, Bytes& n, Bytes& e);

// Big-endian bytes reversed into CryptoAPI's little-endian order, and back.
Bytes Reversed(const std::uint8_t* data, std::size_t size);
inline Bytes Reversed(const Bytes& data) { return Reversed(data.data(), data.size()); }

}  // namespace softkey::csp
