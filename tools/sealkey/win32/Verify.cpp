// Signature checks in the Windows build with libgcrypt (through the soft key's crypto layer,
// the one crypto library of the MinGW build): CryptoAPI has no raw PKCS#1 and no SM2. The MD5
// RSA check of a CryptoAPI provider's signature is made here too, independent of the provider.
#include <cstring>

#include "crypto/Hash.h"
#include "crypto/Rsa.h"
#include "crypto/Sm2.h"
#include "win32/CertificateKey.h"

namespace sealkey {

Verdict VerifySignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& signature,
                        std::string& detail) {
    PublicKeyParts key;
    if (!ReadPublicKey(certDer, key, detail)) return Verdict::Unavailable;
    if (key.kind == KeyKind::Rsa) {
        if (!softkey::RsaVerifyRaw(key.modulus, key.exponent, data.data(), data.size(), signature.data(),
                                   signature.size())) {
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
    const softkey::Bytes r(signature.begin() + 32, signature.begin() + 64);
    const softkey::Bytes s(signature.begin() + 96, signature.end());
    const softkey::Bytes e = softkey::Sm2MessageDigest(key.x, key.y, reinterpret_cast<const std::uint8_t*>(kSm2UserId),
                                                       std::strlen(kSm2UserId), data.data(), data.size());
    if (e.size() != 32 || !softkey::Sm2VerifyDigest(key.x, key.y, e.data(), e.size(), r, s)) {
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
    const softkey::Bytes digest = softkey::Hash(softkey::HashAlg::Md5, data.data(), data.size());
    expected.insert(expected.end(), digest.begin(), digest.end());
    if (digest.size() != 16 || !softkey::RsaVerifyRaw(key.modulus, key.exponent, expected.data(), expected.size(),
                                                      bigEndianSignature.data(), bigEndianSignature.size())) {
        detail = "the signature is not an MD5 RSA signature of the data with the certificate's public key";
        return Verdict::Invalid;
    }
    detail = "MD5 with RSA (PKCS#1 v1.5) over the data, checked with libgcrypt against the certificate's public key";
    return Verdict::Valid;
}

}  // namespace sealkey
