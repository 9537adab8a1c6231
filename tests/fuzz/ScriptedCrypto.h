#pragma once

// The keys of the scripted driver's honest answers: an RSA and an SM2 key pair made once per
// process, each with a certificate, so that what the honest driver signs verifies under the
// certificate it exports, exactly as on a real key.

#include <vector>

#include "skf/SkfTypes.h"

namespace pj::fuzz::scripted {

using Bytes = std::vector<unsigned char>;

// A DER X.509 certificate of each key (both issued by the RSA key; only their public keys count).
const Bytes& RsaCertificate();
const Bytes& Sm2Certificate();

// The SM2 public key as SKF_ExportPublicKey hands it back (an ECCPUBLICKEYBLOB, 132 bytes).
const Bytes& Sm2PublicKeyBlob();

// PKCS#1 v1.5 (type 1) over the data as given; empty when the data does not fit the key.
Bytes RsaSign(const Bytes& data);

// SM3(Z || message), Z from the user ID and the public key given as an ECCPUBLICKEYBLOB; empty
// when the key is no 256-bit key.
Bytes Sm2Digest(const Bytes& publicKeyBlob, const Bytes& userId, const Bytes& message);

// The SM2 signature of a 32-byte digest as an ECCSIGNATUREBLOB (r then s, 64 bytes each, values
// right-aligned); empty on failure.
Bytes Sm2Sign(const Bytes& digest);

}  // namespace pj::fuzz::scripted
