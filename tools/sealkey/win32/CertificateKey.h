// The public key of a certificate, read with CryptoAPI, in the form the signature checks use.
#pragma once

#include "Crypto.h"

namespace sealkey {

struct PublicKeyParts {
    KeyKind kind = KeyKind::Unknown;
    ByteVector modulus, exponent;  // RSA, big-endian
    ByteVector x, y;               // SM2, 32 bytes each
};

bool ReadPublicKey(const ByteVector& der, PublicKeyParts& out, std::string& error);

}  // namespace sealkey
