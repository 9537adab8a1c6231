// The provider's RSA signatures: the MD5 digest in its DigestInfo (unless the caller asks for the
// bare digest, CRYPT_NOHASHOID), PKCS#1 v1.5 type-1 padding, and the result in CryptoAPI's
// little-endian byte order, exactly the modulus's length.
#pragma once

#include <cstdint>

#include "crypto/Bytes.h"
#include "crypto/Rsa.h"

namespace softkey::csp {

// The block that is padded and signed: DigestInfo(md5, digest), or the digest alone.
Bytes SignedBlock(const Bytes& md5, bool withOid);

bool SignMd5(const RsaKey& key, const Bytes& md5, bool withOid, Bytes& littleEndianSignature);
bool VerifyMd5(const Bytes& n, const Bytes& e, const Bytes& md5, bool withOid, const std::uint8_t* littleEndianSignature,
               std::size_t size);

}  // namespace softkey::csp
