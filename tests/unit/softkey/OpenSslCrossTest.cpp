// What proves the soft key signs correctly: OpenSSL 3, an implementation that shares no code
// with it, verifies its RSA and SM2 signatures and parses and verifies its certificates.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "support/openssl/PublicKey.h"
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/pem.h>

#include "tool/KeyFiles.h"
#include "tool/Provision.h"

#include <cstring>

#include "DriverFixture.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

using softkey::Bytes;
using softkey::store::KeyType;

constexpr char kId[] = "1234567812345678";

using pj::testing::Pkey;
const auto FromParams = pj::testing::PublicKeyFromParams;
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;

Pkey RsaKey(const RSAPUBLICKEYBLOB& blob) {
    const int bytes = static_cast<int>(blob.BitLen / 8);
    BIGNUM* n = BN_bin2bn(blob.Modulus + sizeof blob.Modulus - bytes, bytes, nullptr);
    BIGNUM* e = BN_bin2bn(blob.PublicExponent, 4, nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    Pkey key = FromParams("RSA", bld);
    BN_free(n);
    BN_free(e);
    return key;
}

Pkey Sm2Key(const ECCPUBLICKEYBLOB& blob) {
    unsigned char point[65] = {0x04};
    std::memcpy(point + 1, blob.XCoordinate + 32, 32);
    std::memcpy(point + 33, blob.YCoordinate + 32, 32);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
    return FromParams("SM2", bld);
}

// SM3withSM2 verification over the message, with the Z value of the default ID.
bool OpenSslSm2Verify(EVP_PKEY* key, const std::string& message, const ECCSIGNATUREBLOB& sig) {
    ECDSA_SIG* s = ECDSA_SIG_new();
    ECDSA_SIG_set0(s, BN_bin2bn(sig.r + 32, 32, nullptr), BN_bin2bn(sig.s + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int derLen = i2d_ECDSA_SIG(s, &der);
    ECDSA_SIG_free(s);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, kId, 16);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key) == 1 &&
              EVP_DigestVerify(md, der, static_cast<size_t>(derLen),
                               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
    OPENSSL_free(der);
    return ok;
}

class OpenSsl : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        StandardKey();
        ASSERT_TRUE(builder().Container("KEY1", "APP1", "SM2A", KeyType::Sm2, true, true));
        dev_ = Connect();
        app_ = Open(dev_);
        ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    }
    void TearDown() override {
        skf().SKF_DisConnectDev(dev_);
        DriverTest::TearDown();
    }
    Cert Certificate(HCONTAINER con, bool sign) {
        ULONG len = 0;
        EXPECT_EQ(SAR_OK, skf().SKF_ExportCertificate(con, sign, nullptr, &len));
        Bytes der(len);
        EXPECT_EQ(SAR_OK, skf().SKF_ExportCertificate(con, sign, der.data(), &len));
        const unsigned char* p = der.data();
        Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        EXPECT_EQ(der.data() + der.size(), p) << "the whole DER is one certificate";
        return cert;
    }
    template <class Blob>
    Blob PublicKey(HCONTAINER con, bool sign = true) {
        Blob blob;
        ULONG len = sizeof blob;
        EXPECT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, sign, reinterpret_cast<BYTE*>(&blob), &len));
        return blob;
    }
    // The signing sequence a product runs for SM2: public key, DigestInit with the default ID,
    // DigestUpdate, DigestFinal, ECCSignData.
    ECCSIGNATUREBLOB Sm2Sign(HCONTAINER con, const std::string& message) {
        ECCPUBLICKEYBLOB key = PublicKey<ECCPUBLICKEYBLOB>(con);
        HANDLE hash = nullptr;
        EXPECT_EQ(SAR_OK, skf().SKF_DigestInit(dev_, SGD_SM3, &key, Data(kId), 16, &hash));
        EXPECT_EQ(SAR_OK, skf().SKF_DigestUpdate(hash, Data(message.c_str()), static_cast<ULONG>(message.size())));
        BYTE e[32];
        ULONG len = sizeof e;
        EXPECT_EQ(SAR_OK, skf().SKF_DigestFinal(hash, e, &len));
        ECCSIGNATUREBLOB sig;
        EXPECT_EQ(SAR_OK, skf().SKF_ECCSignData(con, e, 32, &sig));
        return sig;
    }
    DEVHANDLE dev_ = nullptr;
    HAPPLICATION app_ = nullptr;
};

TEST_F(OpenSsl, RsaSignatureRecoversTheDataUnderPkcs1Type1) {
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa, true, false, true, 2048));
    HCONTAINER con = OpenContainer(app_, "RSA1");
    Pkey key = RsaKey(PublicKey<RSAPUBLICKEYBLOB>(con));
    ASSERT_TRUE(key);
    for (const std::string& data : {std::string("x"), std::string("caller's raw bytes"), std::string(245, 'm')}) {
        ULONG len = 0;
        ASSERT_EQ(SAR_OK, skf().SKF_RSASignData(con, Data(data.c_str()), static_cast<ULONG>(data.size()), nullptr, &len));
        ASSERT_EQ(256u, len);
        Bytes sig(len);
        ASSERT_EQ(SAR_OK,
                  skf().SKF_RSASignData(con, Data(data.c_str()), static_cast<ULONG>(data.size()), sig.data(), &len));

        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        ASSERT_EQ(1, EVP_PKEY_verify_recover_init(ctx));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING));
        unsigned char out[256];
        size_t outLen = sizeof out;
        ASSERT_EQ(1, EVP_PKEY_verify_recover(ctx, out, &outLen, sig.data(), sig.size()));
        EVP_PKEY_CTX_free(ctx);
        EXPECT_EQ(data, std::string(reinterpret_cast<char*>(out), outLen)) << "no hash and no DigestInfo added";
    }
}

TEST_F(OpenSsl, Sm2SignatureVerifiesAsSm3WithSm2OfTheMessage) {
    HCONTAINER con = OpenContainer(app_, "SM2A");
    Pkey key = Sm2Key(PublicKey<ECCPUBLICKEYBLOB>(con));
    ASSERT_TRUE(key);
    for (const std::string& message : {std::string("abc"), std::string(1000, 'q'), std::string()}) {
        ECCSIGNATUREBLOB sig = Sm2Sign(con, message);
        EXPECT_TRUE(OpenSslSm2Verify(key.get(), message, sig)) << message.size();
        EXPECT_FALSE(OpenSslSm2Verify(key.get(), message + "!", sig));
    }
}

// Z computed here from OpenSSL's own curve parameters, not the driver's.
TEST_F(OpenSsl, ZValueMatchesTheCurveAsOpenSslKnowsIt) {
    HCONTAINER con = OpenContainer(app_, "SM2A");
    ECCPUBLICKEYBLOB blob = PublicKey<ECCPUBLICKEYBLOB>(con);
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
    ASSERT_NE(nullptr, group);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *gx = BN_new(), *gy = BN_new();
    ASSERT_EQ(1, EC_GROUP_get_curve(group, p, a, b, nullptr));
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx, gy, nullptr));
    Bytes z_input{0x00, 0x80};
    z_input.insert(z_input.end(), kId, kId + 16);
    for (BIGNUM* v : {a, b, gx, gy}) {
        unsigned char buf[32];
        BN_bn2binpad(v, buf, 32);
        z_input.insert(z_input.end(), buf, buf + 32);
    }
    z_input.insert(z_input.end(), blob.XCoordinate + 32, blob.XCoordinate + 64);
    z_input.insert(z_input.end(), blob.YCoordinate + 32, blob.YCoordinate + 64);
    for (BIGNUM* v : {p, a, b, gx, gy}) BN_free(v);
    EC_GROUP_free(group);
    unsigned char z[32], e[32];
    unsigned int zl = 0, el = 0;
    ASSERT_EQ(1, EVP_Digest(z_input.data(), z_input.size(), z, &zl, EVP_sm3(), nullptr));
    ASSERT_EQ(1, EVP_Digest(z, 32, e, &el, EVP_sm3(), nullptr));  // SM3(Z || empty message)

    HANDLE hash = nullptr;
    ASSERT_EQ(SAR_OK, skf().SKF_DigestInit(dev_, SGD_SM3, &blob, Data(kId), 16, &hash));
    BYTE out[32];
    ULONG len = sizeof out;
    ASSERT_EQ(SAR_OK, skf().SKF_DigestFinal(hash, out, &len));
    EXPECT_EQ(0, std::memcmp(e, out, 32));
}

TEST_F(OpenSsl, RsaCertificateIsAValidSelfSignedV3Certificate) {
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa, true, true, true, 1024));
    HCONTAINER con = OpenContainer(app_, "RSA1");
    Cert cert = Certificate(con, true);
    ASSERT_TRUE(cert);
    EXPECT_EQ(2, X509_get_version(cert.get()));
    EXPECT_EQ(NID_sha256WithRSAEncryption, X509_get_signature_nid(cert.get()));
    EXPECT_EQ(1, X509_verify(cert.get(), X509_get0_pubkey(cert.get())));
    EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())));
    char cn[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ("RSA1", cn);
    EXPECT_EQ(-1, X509_cmp_current_time(X509_get0_notBefore(cert.get())));
    EXPECT_EQ(1, X509_cmp_current_time(X509_get0_notAfter(cert.get())));
    EXPECT_TRUE(X509_get_key_usage(cert.get()) & KU_DIGITAL_SIGNATURE);
    EXPECT_EQ(0, X509_check_ca(cert.get()));

    Pkey fromBlob = RsaKey(PublicKey<RSAPUBLICKEYBLOB>(con));
    EXPECT_EQ(1, EVP_PKEY_eq(fromBlob.get(), X509_get0_pubkey(cert.get()))) << "the certificate is of the key";

    Cert enc = Certificate(con, false);
    ASSERT_TRUE(enc);
    EXPECT_EQ(1, X509_verify(enc.get(), X509_get0_pubkey(enc.get())));
    EXPECT_TRUE(X509_get_key_usage(enc.get()) & KU_KEY_ENCIPHERMENT);
    Pkey encBlob = RsaKey(PublicKey<RSAPUBLICKEYBLOB>(con, false));
    EXPECT_EQ(1, EVP_PKEY_eq(encBlob.get(), X509_get0_pubkey(enc.get())));
    EXPECT_NE(1, EVP_PKEY_eq(encBlob.get(), fromBlob.get())) << "two key pairs";
}

TEST_F(OpenSsl, Sm2CertificateVerifiesWithTheDefaultId) {
    HCONTAINER con = OpenContainer(app_, "SM2A");
    Cert cert = Certificate(con, true);
    ASSERT_TRUE(cert);
    EXPECT_EQ(2, X509_get_version(cert.get()));
    EXPECT_EQ(NID_SM2_with_SM3, X509_get_signature_nid(cert.get()));
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kId), 16);
    X509_set0_distinguishing_id(cert.get(), id);
    EXPECT_EQ(1, X509_verify(cert.get(), X509_get0_pubkey(cert.get())));

    EVP_PKEY* certKey = X509_get0_pubkey(cert.get());
    ASSERT_NE(nullptr, certKey);
    unsigned char point[65];
    size_t pointLen = 0;
    ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(certKey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLen));
    ECCPUBLICKEYBLOB blob = PublicKey<ECCPUBLICKEYBLOB>(con);
    ASSERT_EQ(65u, pointLen);
    EXPECT_EQ(0, std::memcmp(point + 1, blob.XCoordinate + 32, 32));
    EXPECT_EQ(0, std::memcmp(point + 33, blob.YCoordinate + 32, 32));
    char group[32] = {};
    size_t groupLen = 0;
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(certKey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLen));
    EXPECT_STREQ("SM2", group);

    // The driver's signature verifies under the certificate's key too.
    ECCSIGNATUREBLOB sig = Sm2Sign(con, "signed under the certificate");
    EXPECT_TRUE(OpenSslSm2Verify(certKey, "signed under the certificate", sig));
}

// Keys OpenSSL makes and writes, in each form it writes them, imported into containers: the soft
// driver then holds exactly OpenSSL's key and signs what OpenSSL verifies.
Bytes PemOf(EVP_PKEY* key, bool traditional) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int written = traditional ? PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                                    : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    Bytes out;
    if (written == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        out.assign(data, data + size);
    }
    BIO_free(bio);
    return out;
}

Bytes DerOf(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PrivateKey(key, &der);
    Bytes out(der, der + (size > 0 ? size : 0));
    OPENSSL_free(der);
    return out;
}

TEST_F(OpenSsl, KeysOpenSslWritesAreImportedAndSignWhatItVerifies) {
    Pkey rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    Pkey sm2(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ASSERT_TRUE(rsa && sm2);
    struct Case {
        const char* name;
        EVP_PKEY* key;
        Bytes file;
    };
    const Case cases[] = {
        {"RSA8", rsa.get(), PemOf(rsa.get(), false)},
        {"RSA1", rsa.get(), PemOf(rsa.get(), true)},
        {"RSADER", rsa.get(), DerOf(rsa.get())},
        {"SM28", sm2.get(), PemOf(sm2.get(), false)},
        {"SM2SEC1", sm2.get(), PemOf(sm2.get(), true)},
        {"SM2DER", sm2.get(), DerOf(sm2.get())},
    };
    softkey::store::Store store(root());
    for (const Case& c : cases) {
        softkey::store::KeyPair key;
        std::string error;
        ASSERT_TRUE(softkey::keyfiles::ReadPrivateKey(c.file, nullptr, key, error)) << c.name << ": " << error;
        ASSERT_TRUE(softkey::provision::ImportContainer(store, "KEY1", "APP1", c.name, key, {}, error))
            << c.name << ": " << error;
        key.Wipe();
        HCONTAINER con = OpenContainer(app_, c.name);
        const std::string message = "signed by an imported key";
        if (c.key == rsa.get()) {
            Pkey held = RsaKey(PublicKey<RSAPUBLICKEYBLOB>(con));
            EXPECT_EQ(1, EVP_PKEY_eq(held.get(), c.key)) << c.name;
            ULONG len = 256;
            Bytes sig(len);
            ASSERT_EQ(SAR_OK, skf().SKF_RSASignData(con, Data(message.c_str()), static_cast<ULONG>(message.size()),
                                                    sig.data(), &len))
                << c.name;
            Bytes recovered(256);
            size_t recoveredLen = recovered.size();
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(c.key, nullptr);
            ASSERT_EQ(1, EVP_PKEY_verify_recover_init(ctx));
            ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING));
            EXPECT_EQ(1, EVP_PKEY_verify_recover(ctx, recovered.data(), &recoveredLen, sig.data(), len)) << c.name;
            EVP_PKEY_CTX_free(ctx);
            EXPECT_EQ(std::string(recovered.begin(), recovered.begin() + static_cast<long>(recoveredLen)), message)
                << c.name;
        } else {
            Pkey held = Sm2Key(PublicKey<ECCPUBLICKEYBLOB>(con));
            EXPECT_EQ(1, EVP_PKEY_eq(held.get(), c.key)) << c.name;
            EXPECT_TRUE(OpenSslSm2Verify(c.key, message, Sm2Sign(con, message))) << c.name;
        }
        skf().SKF_CloseContainer(con);
    }
}

}  // namespace
}  // namespace pj::testing
