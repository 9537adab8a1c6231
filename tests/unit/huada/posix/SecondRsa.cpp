// OpenSSL as the second RSA implementation.
#include "unit/huada/SecondRsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>

#include "support/openssl/PublicKey.h"

namespace pj::huada::testing {
namespace {

using pj::testing::Pkey;
using Bytes = std::vector<unsigned char>;

// Little-endian read of four bytes; the caller checks that at + 3 lies inside the blob. The top
// byte is widened first, since shifting it as an int could reach the sign bit.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// X509_get_pubkey hands back a reference of its own, so the key outlives the certificate freed
// here. Bytes that do not parse give an empty Pkey.
Pkey CertificateKey(const Bytes& der) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) return Pkey();
    Pkey key(X509_get_pubkey(cert));
    X509_free(cert);
    return key;
}

// BLOBHEADER, RSAPUBKEY (magic, bit length, exponent), then the modulus least significant
// byte first.
Pkey BlobKey(const Bytes& blob) {
    // The modulus starts at byte 20: 8 bytes of BLOBHEADER and 12 of RSAPUBKEY. Type 6 is
    // PUBLICKEYBLOB, and the magic is "RSA1" read least significant byte first. The size test
    // comes first, so the reads stay inside the blob.
    if (blob.size() < 20 || blob[0] != 6 || Le32(blob, 8) != 0x31415352u) return Pkey();
    const std::uint32_t bits = Le32(blob, 12);
    if (bits == 0 || bits % 8 != 0 || blob.size() < 20 + bits / 8) return Pkey();
    // Walks backwards to get the most significant byte first, skipping anything after the modulus.
    // With 1024 bits and a 148-byte blob nothing is skipped, and bytes 147 down to 20 are taken.
    const Bytes modulus(blob.rbegin() + static_cast<std::ptrdiff_t>(blob.size() - 20 - bits / 8), blob.rend() - 20);
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, Le32(blob, 16));
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    Pkey key = pj::testing::PublicKeyFromParams("RSA", builder);
    // The builder refers to these numbers until its parameters are made, so they are freed only
    // after the key exists.
    BN_free(n);
    BN_free(e);
    return key;
}

// OpenSSL expects the most significant byte first, so the signature is reversed before the check.
// A key that could not be read counts as a failed verification.
bool Verifies(EVP_PKEY* key, const std::string& data, const Bytes& littleEndian) {
    if (key == nullptr) return false;
    const Bytes bigEndian(littleEndian.rbegin(), littleEndian.rend());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Compared with 1 because OpenSSL can also report errors as negative values, which would pass
    // a plain truth test.
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_md5(), nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, bigEndian.data(), bigEndian.size(),
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

const char* SecondRsaName() { return "OpenSSL"; }

bool VerifiesWithBlob(const Bytes& blob, const std::string& data, const Bytes& signature) {
    // The temporary Pkey lives until the whole expression ends, so the raw pointer stays valid
    // during the check.
    return Verifies(BlobKey(blob).get(), data, signature);
}

bool VerifiesWithCertificate(const Bytes& der, const std::string& data, const Bytes& signature) {
    return Verifies(CertificateKey(der).get(), data, signature);
}

bool CertificateHoldsBlobKey(const Bytes& der, const Bytes& blob) {
    Pkey fromCert = CertificateKey(der);
    Pkey fromBlob = BlobKey(blob);
    // Two unreadable keys do not count as equal: both must exist before they are compared.
    return fromCert && fromBlob && EVP_PKEY_eq(fromCert.get(), fromBlob.get()) == 1;
}

}  // namespace pj::huada::testing
