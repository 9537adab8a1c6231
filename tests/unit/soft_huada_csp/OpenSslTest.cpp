// Natively, OpenSSL checks the provider's work: the signature reversed to big-endian is an MD5
// RSA (PKCS#1 v1.5) signature over the data with the certificate's key, and the public key blob
// turned into an OpenSSL key is that same key.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "SoftHuadaCspFixture.h"
#include "support/openssl/PublicKey.h"

namespace pj::testing {
namespace {

Pkey CertificateKey(const softkey::Bytes& der) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) return Pkey();
    Pkey key(X509_get_pubkey(cert));
    X509_free(cert);
    return key;
}

// The RSA key of a PUBLICKEYBLOB: the exponent from RSAPUBKEY, the modulus reversed.
Pkey BlobKey(const softkey::Bytes& blob) {
    if (blob.size() < 20) return Pkey();
    const std::uint32_t bits = blob[12] | blob[13] << 8 | blob[14] << 16 | static_cast<std::uint32_t>(blob[15]) << 24;
    const std::uint32_t exponent =
        blob[16] | blob[17] << 8 | blob[18] << 16 | static_cast<std::uint32_t>(blob[19]) << 24;
    if (blob.size() < 20 + bits / 8) return Pkey();
    const softkey::Bytes modulus(blob.rbegin() + static_cast<std::ptrdiff_t>(blob.size() - 20 - bits / 8),
                                 blob.rend() - 20);
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, exponent);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    Pkey key = PublicKeyFromParams("RSA", builder);
    BN_free(n);
    BN_free(e);
    return key;
}

bool OpenSslVerifiesMd5(EVP_PKEY* key, const std::string& data, const softkey::Bytes& bigEndian) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_md5(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, bigEndian.data(), bigEndian.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

class OpenSslChecks : public SoftHuadaCspTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenSslChecks, SignatureAndBlobAreTheCertificatesKey) {
    const char* container = GetParam();
    const std::string data = "seal data for OpenSSL";
    const CryptProv prov = Acquire(container);
    ASSERT_NE(prov, 0u);
    ASSERT_TRUE(GivePin(prov, kUserPin));
    const softkey::Bytes signature = SignData(prov, data);
    const softkey::Bytes blob = ExportSigningBlob(prov);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    ASSERT_FALSE(signature.empty());

    softkey::Bytes der;
    ASSERT_TRUE(store_->FileKeyCertificate(0, container, der));
    Pkey certKey = CertificateKey(der);
    ASSERT_TRUE(certKey);
    const softkey::Bytes bigEndian(signature.rbegin(), signature.rend());
    EXPECT_TRUE(OpenSslVerifiesMd5(certKey.get(), data, bigEndian));
    EXPECT_FALSE(OpenSslVerifiesMd5(certKey.get(), data, signature)) << "the signature must be little-endian";
    EXPECT_FALSE(OpenSslVerifiesMd5(certKey.get(), data + "!", bigEndian));

    Pkey blobKey = BlobKey(blob);
    ASSERT_TRUE(blobKey);
    EXPECT_EQ(EVP_PKEY_eq(blobKey.get(), certKey.get()), 1);
    EXPECT_TRUE(OpenSslVerifiesMd5(blobKey.get(), data, bigEndian));
}

INSTANTIATE_TEST_SUITE_P(Keys, OpenSslChecks, ::testing::Values("SIGN", "SIGN2048"));

}  // namespace
}  // namespace pj::testing
