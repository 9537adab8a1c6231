// The subject public key of an X.509 certificate, found by a bounded walk over its DER, for a
// backend whose crypto library has no certificate parser of its own. Only what a signature
// check needs is looked at: the tbsCertificate's fields before the key are skipped by their
// lengths, never interpreted. Every length is checked against what is left before it is used.
#pragma once

#include <cstddef>

namespace pj::platform {

struct DerSpan {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

struct SubjectPublicKey {
    DerSpan algorithm;   // content of the algorithm's OBJECT IDENTIFIER
    DerSpan parameters;  // content of the parameters when they are an OBJECT IDENTIFIER, else empty
    DerSpan key;         // the subjectPublicKey bits, without the unused-bits byte
};

// False for anything that is not one certificate taking exactly length bytes (definite lengths
// only, at most four length bytes, one-byte tags).
bool FindSubjectPublicKey(const unsigned char* der, std::size_t length, SubjectPublicKey* out);

enum class PublicKeyKind { Other, Rsa, Sm2 };

// rsaEncryption; id-ecPublicKey on the SM2 curve (or the SM2 algorithm named directly).
PublicKeyKind KindOf(const SubjectPublicKey& key);

struct RsaPublicNumbers {
    DerSpan modulus;   // big-endian, without leading zero bytes
    DerSpan exponent;
};

// The RSAPublicKey SEQUENCE { modulus, publicExponent } held in the key bits.
bool ReadRsaPublicKey(const DerSpan& key, RsaPublicNumbers* out);

// The SM2 point held in the key bits: 0x04, then X and Y of 32 bytes each.
constexpr std::size_t kSm2PointLength = 65;
bool IsSm2Point(const DerSpan& key);

}  // namespace pj::platform
