// Signature checks with libgcrypt (linked statically, so the library needs no runtime DLL for
// them). libgcrypt parses no certificates: the subject public key is found by a small DER walk
// of our own. RSA is checked under PKCS#1 type-1 padding over the data as given; SM2 over
// e = SM3(Z || data) (platform/gcrypt/Sm2Digest.h, from the user ID and the certificate's point).
// Over a digest the caller made, e is the data itself.
#include <cstring>

#include "platform/Platform.h"
#include "platform/SubjectPublicKey.h"
#include "platform/gcrypt/GcryptSetup.h"
#include "platform/gcrypt/Sm2Digest.h"

namespace pj::platform {

namespace {

using gcrypt::Mpi;
using gcrypt::Sexp;
using gcrypt::kSm2FieldBytes;

bool VerifyRsa(const SubjectPublicKey& key, const SignatureCheck& check) {
    RsaPublicNumbers numbers;
    if (!ReadRsaPublicKey(key.key, &numbers)) return false;
    // Type-1 padding needs 11 bytes of the modulus; the signature is no longer than it.
    if (numbers.modulus.length < 11 || check.dataLength > numbers.modulus.length - 11 || check.signatureLength == 0 ||
        check.signatureLength > numbers.modulus.length) {
        return false;
    }
    Mpi n, e, s;
    if (!n.Scan(numbers.modulus.bytes, numbers.modulus.length) ||
        !e.Scan(numbers.exponent.bytes, numbers.exponent.length) || !s.Scan(check.signature, check.signatureLength)) {
        return false;
    }
    static const unsigned char kNoData = 0;
    Sexp publicKey, data, signature;
    if (gcry_sexp_build(publicKey.out(), nullptr, "(public-key (rsa (n %m) (e %m)))", n.get(), e.get()) != 0 ||
        gcry_sexp_build(data.out(), nullptr, "(data (flags pkcs1-raw) (value %b))", static_cast<int>(check.dataLength),
                        check.dataLength != 0 ? check.data : &kNoData) != 0 ||
        gcry_sexp_build(signature.out(), nullptr, "(sig-val (rsa (s %m)))", s.get()) != 0) {
        return false;
    }
    return gcry_pk_verify(signature.get(), data.get(), publicKey.get()) == 0;
}

bool VerifySm2(const SubjectPublicKey& key, const SignatureCheck& check) {
    if (!IsSm2Point(key.key)) return false;
    if (check.signatureLength == 0 || check.signatureLength % 2 != 0 || check.signatureLength > 1024) return false;
    unsigned char digest[kSm2FieldBytes];
    if (check.algorithm == SignatureAlgorithm::Sm2OverDigest) {
        // The caller's e, exactly as given.
        if (check.data == nullptr || check.dataLength != kSm2FieldBytes) return false;
        std::memcpy(digest, check.data, sizeof(digest));
    } else if (!gcrypt::Sm2MessageDigest(key.key.bytes, key.key.length, check.userId, check.userIdLength, check.data,
                                         check.dataLength, digest)) {
        return false;
    }

    const std::size_t half = check.signatureLength / 2;
    Mpi r, s;
    if (!r.Scan(check.signature, half) || !s.Scan(check.signature + half, half)) return false;
    Sexp publicKey, data, signature;
    if (gcry_sexp_build(publicKey.out(), nullptr, "(public-key (ecc (curve %s) (q %b)))", gcrypt::kSm2CurveName,
                        static_cast<int>(key.key.length), key.key.bytes) != 0 ||
        gcry_sexp_build(data.out(), nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(kSm2FieldBytes),
                        digest) != 0 ||
        gcry_sexp_build(signature.out(), nullptr, "(sig-val (sm2 (r %m) (s %m)))", r.get(), s.get()) != 0) {
        return false;
    }
    return gcry_pk_verify(signature.get(), data.get(), publicKey.get()) == 0;
}

}  // namespace

bool VerifySignature(const SignatureCheck& check) {
    const bool dataMissing = check.data == nullptr && check.dataLength != 0;
    if (check.certificate == nullptr || check.signature == nullptr || dataMissing) {
        return false;
    }
    SubjectPublicKey key;
    // The whole export is the certificate: FindSubjectPublicKey reads one SEQUENCE, so its length
    // must be all of it.
    if (!FindSubjectPublicKey(check.certificate, check.certificateLength, &key) || !gcrypt::Ready()) return false;
    const PublicKeyKind kind = KindOf(key);
    if (check.algorithm == SignatureAlgorithm::RsaPkcs1) return kind == PublicKeyKind::Rsa && VerifyRsa(key, check);
    return kind == PublicKeyKind::Sm2 && VerifySm2(key, check);
}

}  // namespace pj::platform
