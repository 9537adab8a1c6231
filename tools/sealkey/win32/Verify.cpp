// Signature checks in the Windows build with the core's own verifier (libgcrypt, linked into the
// core already): CryptoAPI has no raw PKCS#1 and no SM2. The MD5 RSA check of a CryptoAPI
// provider's signature is made here too, independent of the provider: the core's MD5 and a raw
// PKCS#1 check over the DigestInfo.
#include <cstring>

#include "platform/Platform.h"
#include "win32/CertificateKey.h"

namespace sealkey {

namespace {

// PKCS#1 v1.5 type 1 over the bytes as given, under the certificate's RSA key.
bool RawRsaVerifies(const ByteVector& certDer, const unsigned char* bytes, std::size_t length,
                    const ByteVector& signature) {
    pj::platform::SignatureCheck check{};
    check.algorithm = pj::platform::SignatureAlgorithm::RsaPkcs1;
    check.certificate = certDer.data();
    check.certificateLength = certDer.size();
    check.data = bytes;
    check.dataLength = length;
    check.signature = signature.data();
    check.signatureLength = signature.size();
    return pj::platform::VerifySignature(check);
}

}  // namespace

Verdict VerifySignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& signature,
                        std::string& detail) {
    PublicKeyParts key;
    if (!ReadPublicKey(certDer, key, detail)) return Verdict::Unavailable;
    if (key.kind == KeyKind::Rsa) {
        if (!RawRsaVerifies(certDer, data.data(), data.size(), signature)) {
            detail = "the RSA signature does not open to the data with the certificate's public key";
            return Verdict::Invalid;
        }
        detail = "RSA PKCS#1 v1.5 over the data as given, checked with the certificate's public key";
        return Verdict::Valid;
    }
    if (signature.size() != 128) {
        detail = "an SM2 signature has 128 bytes (r then s), this one " + std::to_string(signature.size());
        return Verdict::Invalid;
    }
    // r and s are right-aligned in 64-byte fields; the top 32 bytes of each must be zero.
    for (std::size_t i = 0; i < 32; ++i) {
        if (signature[i] != 0 || signature[64 + i] != 0) {
            detail = "the SM2 signature's r or s is larger than the curve allows";
            return Verdict::Invalid;
        }
    }
    // The leading zeros of each half leave r and s as they are.
    pj::platform::SignatureCheck check{};
    check.algorithm = pj::platform::SignatureAlgorithm::Sm2WithSm3;
    check.certificate = certDer.data();
    check.certificateLength = certDer.size();
    check.data = data.data();
    check.dataLength = data.size();
    check.signature = signature.data();
    check.signatureLength = signature.size();
    check.userId = reinterpret_cast<const unsigned char*>(kSm2UserId);
    check.userIdLength = kSm2UserIdLength;
    if (!pj::platform::VerifySignature(check)) {
        detail = "the SM2 signature does not match the data and the certificate's public key";
        return Verdict::Invalid;
    }
    detail = std::string("SM2 with SM3 and user ID ") + kSm2UserId + ", checked with the certificate's public key";
    return Verdict::Valid;
}

Verdict VerifyMd5RsaSignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& bigEndianSignature,
                              std::string& detail) {
    PublicKeyParts key;
    if (!ReadPublicKey(certDer, key, detail)) return Verdict::Unavailable;
    if (key.kind != KeyKind::Rsa) {
        detail = "the certificate's key is not RSA, so it did not make an MD5 RSA signature";
        return Verdict::Unavailable;
    }
    // PKCS#1 v1.5 type 1 over the DER DigestInfo of MD5 and the digest.
    static const std::uint8_t kMd5DigestInfo[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                  0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    ByteVector expected(kMd5DigestInfo, kMd5DigestInfo + sizeof(kMd5DigestInfo));
    unsigned char digest[16] = {};
    int failedStep = 0;
    const bool hashed = pj::platform::Md5Digest(data.data(), data.size(), digest, &failedStep) == 0;
    expected.insert(expected.end(), digest, digest + sizeof(digest));
    if (!hashed || !RawRsaVerifies(certDer, expected.data(), expected.size(), bigEndianSignature)) {
        detail = "the signature is not an MD5 RSA signature of the data with the certificate's public key";
        return Verdict::Invalid;
    }
    detail = "MD5 with RSA (PKCS#1 v1.5) over the data, checked with libgcrypt against the certificate's public key";
    return Verdict::Valid;
}

}  // namespace sealkey
