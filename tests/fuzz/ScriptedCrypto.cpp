/*
 * Uses OpenSSL to produce the certificates, public key blob, digests and signatures that a
 * correctly working key would return. The two key pairs and what is derived from them are built on
 * the first call that needs them and then handed out by reference for the rest of the process.
 * Sm2Digest and Sm2Sign form one signature between them: the 32-byte result of the first is the
 * input the second accepts. A failure in building the fixed material or in hashing aborts the
 * process, while a signing call or an input that does not fit gives an empty vector.
 */
#include "fuzz/ScriptedCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pj::fuzz::scripted {

namespace {

// Callers rely on this not returning: after a failed check they go on to use the same pointers
// without testing them again.
[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "scripted keys: %s failed\n", what);
    std::abort();
}

Bytes Der(X509* certificate) {
    unsigned char* der = nullptr;
    // With der null on entry, i2d_X509 allocates the buffer itself, which is why it is copied and
    // then released with OPENSSL_free.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) Broken("i2d_X509");
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

// The subject's public key goes into the certificate and the issuer's private key signs it, so an
// SM2 key can be certified by an RSA one. One name serves as both subject and issuer. Version 2 is
// the encoded form of X.509 v3, and the validity runs for 365 days from the moment of the call.
Bytes Certify(EVP_PKEY* subject, EVP_PKEY* issuer, long serial) {
    X509* certificate = X509_new();
    X509_NAME* name = X509_NAME_new();
    if (certificate == nullptr || name == nullptr ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("scripted key"),
                                   -1, -1, 0) != 1 ||
        X509_set_version(certificate, 2) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365) == nullptr ||
        X509_set_subject_name(certificate, name) != 1 || X509_set_issuer_name(certificate, name) != 1 ||
        X509_set_pubkey(certificate, subject) != 1 || X509_sign(certificate, issuer, EVP_sha256()) <= 0) {
        Broken("certificate");
    }
    Bytes der = Der(certificate);
    X509_NAME_free(name);
    X509_free(certificate);
    return der;
}

// Holds the raw key pointers for the life of the process, so there is no destructor to release
// them.
struct Keys {
    EVP_PKEY* rsa = nullptr;
    EVP_PKEY* sm2 = nullptr;
    Bytes rsaCertificate;
    Bytes sm2Certificate;
    Bytes sm2Blob;

    Keys() {
        // 1024 bits make a 128-byte modulus, and so 128-byte signatures. RSASignData in the
        // scripted driver reports that same 128 to a size query, so the two must change together.
        rsa = EVP_RSA_gen(1024);
        sm2 = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
        if (rsa == nullptr || sm2 == nullptr) Broken("key generation");
        rsaCertificate = Certify(rsa, rsa, 1);
        sm2Certificate = Certify(sm2, rsa, 2);
        unsigned char point[65] = {};
        std::size_t pointLength = 0;
        // An uncompressed point is 0x04, then 32 bytes of X and 32 of Y, 65 in all. The copies
        // below use the fixed offsets 1 and 33 and depend on exactly this form.
        if (EVP_PKEY_get_octet_string_param(sm2, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &pointLength) != 1 ||
            pointLength != 65 || point[0] != 0x04) {
            Broken("SM2 public key");
        }
        skf::ECCPUBLICKEYBLOB blob{};
        blob.BitLen = 256;
        // Each coordinate field is 64 bytes wide and a 256-bit value sits in its last 32, leaving
        // the first 32 zero.
        std::memcpy(blob.XCoordinate + 32, point + 1, 32);
        std::memcpy(blob.YCoordinate + 32, point + 33, 32);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&blob);
        sm2Blob.assign(bytes, bytes + sizeof(blob));
        ERR_clear_error();
    }
};

// Made on first use and kept for the process: the fuzzer's leak check sees them as reachable.
const Keys& TheKeys() {
    static const Keys* keys = new Keys();
    return *keys;
}

// The SM2 curve's a, b, xG and yG, 32 bytes each, as Z takes them.
const Bytes& CurveForZ() {
    // BN_bn2binpad pads on the left, so a value with leading zero bytes still fills its 32 and the
    // four parts stay at offsets 0, 32, 64 and 96.
    static const Bytes curve = [] {
        Bytes out(128, 0);
        EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
        BIGNUM* p = BN_new();
        BIGNUM* a = BN_new();
        BIGNUM* b = BN_new();
        BIGNUM* x = BN_new();
        BIGNUM* y = BN_new();
        if (group == nullptr || EC_GROUP_get_curve(group, p, a, b, nullptr) != 1 ||
            EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr) != 1 ||
            BN_bn2binpad(a, out.data(), 32) != 32 || BN_bn2binpad(b, out.data() + 32, 32) != 32 ||
            BN_bn2binpad(x, out.data() + 64, 32) != 32 || BN_bn2binpad(y, out.data() + 96, 32) != 32) {
            Broken("SM2 curve");
        }
        BN_free(p);
        BN_free(a);
        BN_free(b);
        BN_free(x);
        BN_free(y);
        EC_GROUP_free(group);
        return out;
    }();
    return curve;
}

// Hashes the two parts as one continuous message; an empty second part gives the plain hash of the
// first.
Bytes Sm3(const Bytes& first, const Bytes& second) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx, first.data(), first.size()) != 1 ||
        EVP_DigestUpdate(ctx, second.data(), second.size()) != 1 || EVP_DigestFinal_ex(ctx, digest, &length) != 1) {
        Broken("SM3");
    }
    EVP_MD_CTX_free(ctx);
    return Bytes(digest, digest + length);
}

}  // namespace

const Bytes& RsaCertificate() { return TheKeys().rsaCertificate; }
const Bytes& Sm2Certificate() { return TheKeys().sm2Certificate; }
const Bytes& Sm2PublicKeyBlob() { return TheKeys().sm2Blob; }

Bytes RsaSign(const Bytes& data) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(TheKeys().rsa, nullptr);
    Bytes signature(static_cast<std::size_t>(EVP_PKEY_get_size(TheKeys().rsa)));
    std::size_t length = signature.size();
    // No digest is set on the context, so the data is padded as it stands and no hash identifier
    // is added. The padding needs 11 bytes, which leaves room for at most 117 in a 128-byte
    // modulus.
    const bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_sign(ctx, signature.data(), &length, data.data(), data.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    if (!ok) return Bytes();
    signature.resize(length);
    return signature;
}

Bytes Sm2Digest(const Bytes& publicKeyBlob, const Bytes& userId, const Bytes& message) {
    skf::ECCPUBLICKEYBLOB blob{};
    // Z begins with the ID's length in bits as a 16-bit number. 0x1FFF bytes are 0xFFF8 bits, the
    // largest whole-byte length that fits. A 16-byte ID is 128 bits and gives the bytes 0x00 0x80.
    if (publicKeyBlob.size() < sizeof(blob) || userId.size() > 0x1FFF) return Bytes();
    std::memcpy(&blob, publicKeyBlob.data(), sizeof(blob));
    if (blob.BitLen != 256) return Bytes();
    const unsigned bits = static_cast<unsigned>(userId.size() * 8);
    Bytes z = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    z.insert(z.end(), userId.begin(), userId.end());
    z.insert(z.end(), CurveForZ().begin(), CurveForZ().end());
    z.insert(z.end(), blob.XCoordinate + 32, blob.XCoordinate + 64);
    z.insert(z.end(), blob.YCoordinate + 32, blob.YCoordinate + 64);
    // The inner hash is Z itself; its 32 bytes then go in front of the message for the outer hash.
    return Sm3(Sm3(z, Bytes()), message);
}

Bytes Sm2Sign(const Bytes& digest) {
    if (digest.size() != 32) return Bytes();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(TheKeys().sm2, nullptr);
    unsigned char der[128];
    std::size_t derLength = sizeof(der);
    const bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_sign(ctx, der, &derLength, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    Bytes blob;
    if (ok) {
        // OpenSSL returns the signature as a DER sequence of two integers of varying length, so r
        // and s are unpacked and padded to land at bytes 32 to 63 and 96 to 127 of the blob. If
        // either does not fit, the blob is emptied, so that no half-filled signature is returned.
        const unsigned char* at = der;
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(derLength));
        if (sig != nullptr) {
            blob.assign(128, 0);
            if (BN_bn2binpad(ECDSA_SIG_get0_r(sig), blob.data() + 32, 32) != 32 ||
                BN_bn2binpad(ECDSA_SIG_get0_s(sig), blob.data() + 96, 32) != 32) {
                blob.clear();
            }
            ECDSA_SIG_free(sig);
        }
    }
    ERR_clear_error();
    return blob;
}

}  // namespace pj::fuzz::scripted
