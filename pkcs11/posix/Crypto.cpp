// The certificate, digests and random bytes through OpenSSL.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <climits>

#include "Module.h"

namespace pj::pkcs11 {

namespace {

// Reads a certificate into CertificateFacts and supplies digests and random bytes, all with
// OpenSSL. ParseCertificate decodes the DER once, then fills the facts field by field. Der and
// BigNumberBytes turn what OpenSSL allocates into vectors and free it, so no OpenSSL memory
// reaches the caller. A field that cannot be encoded comes out empty without failing the parse.
std::vector<unsigned char> Der(int length, unsigned char* bytes) {
    std::vector<unsigned char> out;
    if (length > 0 && bytes != nullptr) out.assign(bytes, bytes + length);
    OPENSSL_free(bytes);
    return out;
}

// Gives the number big-endian without leading zeros. The null start makes OpenSSL allocate the
// BIGNUM, which is freed here; a missing parameter gives an empty vector.
std::vector<unsigned char> BigNumberBytes(EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    std::vector<unsigned char> out;
    if (EVP_PKEY_get_bn_param(key, name, &number) == 1 && number != nullptr) {
        out.resize(static_cast<std::size_t>(BN_num_bytes(number)));
        BN_bn2bin(number, out.data());
    }
    BN_free(number);
    return out;
}

}  // namespace

// False means only that the DER did not decode. A key of an unknown kind still returns true, with
// KeyKind::Other.
bool ParseCertificate(const unsigned char* der, std::size_t derLength, CertificateFacts& facts) {
    const unsigned char* cursor = der;
    // d2i_X509 moves the pointer it is given, so it gets a copy and der stays put.
    X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(derLength));
    if (cert == nullptr) return false;
    // Each encoding is made before its bytes are taken (the order of a call's arguments is not
    // fixed).
    unsigned char* out = nullptr;
    int length = i2d_X509_NAME(X509_get_subject_name(cert), &out);
    facts.subject = Der(length, out);
    // Must be null again before each i2d call: null asks OpenSSL to allocate, while the old
    // pointer was already freed by Der and would be written through.
    out = nullptr;
    length = i2d_X509_NAME(X509_get_issuer_name(cert), &out);
    facts.issuer = Der(length, out);
    out = nullptr;
    length = i2d_ASN1_INTEGER(X509_get_serialNumber(cert), &out);
    facts.serialNumber = Der(length, out);
    out = nullptr;
    length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &out);
    facts.spki = Der(length, out);
    unsigned char digest[SHA_DIGEST_LENGTH] = {};
    unsigned int digestLength = 0;
    // SHA-1 over the key's bits alone, not over the whole SubjectPublicKeyInfo held in spki.
    if (X509_pubkey_digest(cert, EVP_sha1(), digest, &digestLength) == 1) facts.id.assign(digest, digest + digestLength);
    char commonName[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, commonName, sizeof(commonName)) > 0) {
        facts.label = commonName;
    }
    // Borrowed from the certificate, so it is not freed here and must not be used after X509_free.
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key != nullptr) {
        facts.bits = static_cast<CK_ULONG>(EVP_PKEY_get_bits(key));
        if (EVP_PKEY_is_a(key, "RSA")) {
            facts.kind = KeyKind::Rsa;
            facts.modulus = BigNumberBytes(key, OSSL_PKEY_PARAM_RSA_N);
            facts.exponent = BigNumberBytes(key, OSSL_PKEY_PARAM_RSA_E);
        } else if (EVP_PKEY_is_a(key, "SM2") || EVP_PKEY_is_a(key, "EC")) {
            unsigned char point[133] = {};
            std::size_t pointLength = 0;
            if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof(point), &pointLength) == 1 &&
                pointLength < 128) {
                facts.kind = KeyKind::Sm2;
                // Wraps the point as a DER OCTET STRING. The one length byte is why the point must
                // be under 128 bytes: a 65-byte point becomes 04 41 and then the point.
                facts.ecPoint = {0x04, static_cast<unsigned char>(pointLength)};
                facts.ecPoint.insert(facts.ecPoint.end(), point, point + pointLength);
            } else {
                facts.kind = KeyKind::Other;
            }
        } else {
            facts.kind = KeyKind::Other;
        }
    }
    X509_free(cert);
    return true;
}

// An unknown name or a failed hash returns false and leaves digest unchanged.
bool Digest(const char* name, const std::vector<unsigned char>& data, std::vector<unsigned char>& digest) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) return false;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) == 1;
    EVP_MD_free(md);
    if (done) digest.assign(out, out + length);
    return done;
}

bool RandomBytes(unsigned char* out, std::size_t length) {
    return length <= static_cast<std::size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(length)) == 1;
}

}  // namespace pj::pkcs11
