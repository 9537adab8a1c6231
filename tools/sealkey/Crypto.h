// Certificates and signatures, checked on this side of the key: natively with OpenSSL
// (posix/Crypto.cpp), in the Windows build with CryptoAPI and libgcrypt (win32/Crypto.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skf/SkfTypes.h"

namespace sealkey {

using ByteVector = std::vector<std::uint8_t>;

// The standard SM2 user ID the product signs with.
inline constexpr const char* kSm2UserId = pj::skf::kSm2DefaultUserId;
inline constexpr std::size_t kSm2UserIdLength = pj::skf::kSm2DefaultUserIdLength;

enum class KeyKind { Unknown, Rsa, Sm2 };

struct CertificateSummary {
    std::string subject;
    std::string issuer;
    std::string notBefore;
    std::string notAfter;
    KeyKind keyKind = KeyKind::Unknown;
    int keyBits = 0;
};

// False with the reason when the bytes are not a certificate this build can read.
bool SummarizeCertificate(const ByteVector& der, CertificateSummary& out, std::string& error);

enum class Verdict { Valid, Invalid, Unavailable };

// Checks a signature as the product makes it, against the certificate's public key:
// RSA: PKCS#1 v1.5 type 1 over the data as given (no digest), recovered with the public key
//      and compared with the data;
// SM2: r then s, 64 bytes each, right-aligned, over SM3(Z || data) with the user ID above.
// Unavailable (with the reason) when the key kind or this build cannot check it.
Verdict VerifySignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& signature,
                        std::string& detail);

// Checks a signature as a Huada key's CryptoAPI provider makes it (CALG_MD5, AT_SIGNATURE):
// md5WithRSAEncryption, PKCS#1 v1.5 over the MD5 digest of the data, against the certificate's
// RSA key. The signature is given big-endian, as PKCS#1 writes it (CryptoAPI's order reversed).
Verdict VerifyMd5RsaSignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& bigEndianSignature,
                              std::string& detail);

// Bytes as base64 text (RFC 4648, with padding, one line).
std::string Base64(const ByteVector& data);

// The certificate as PEM text.
std::string ToPem(const ByteVector& der);
// DER as PEM text under the label ("CERTIFICATE", "PUBLIC KEY").
std::string ToPem(const ByteVector& der, const char* label);

// The certificate's SubjectPublicKeyInfo (DER), as OpenSSL and other tools read public keys;
// false with the reason when the certificate cannot be read.
bool PublicKeyInfo(const ByteVector& certDer, ByteVector& spki, std::string& error);

const char* KeyKindText(KeyKind kind);

}  // namespace sealkey
