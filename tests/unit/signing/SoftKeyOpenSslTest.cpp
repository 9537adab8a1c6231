// What RawSignData returns from soft keys, checked by OpenSSL, which shares no code with the
// soft driver: RSA recovers the caller's data under PKCS#1 type 1, SM2 verifies as SM3withSM2 of
// the data with the default user ID.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

#include "support/openssl/PublicKey.h"

#include "SoftKeySigning.h"

namespace pj::signing {
namespace {

using pj::testing::Pkey;
// Signs with soft keys through RawSignData and lets OpenSSL judge the result. Each test creates a
// container, logs in and rebuilds the public key from the numbers in the soft key's store, so no
// driver entry takes part in the check. For RSA the signature must give back the data itself. For
// SM2 it must verify over the data and fail over changed data.
const auto FromParams = pj::testing::PublicKeyFromParams;

class SigningCheckedByOpenSsl : public SoftKeySigning {
protected:
    // EXPECT does not stop the test, so after a failed load the key comes back as it is. The
    // ASSERT_TRUE on the finished OpenSSL key is what ends the test.
    softkey::store::PublicKey StoredKey(const char* container) {
        softkey::store::PublicKey key;
        EXPECT_EQ(builder().store().LoadPublicKey("KEY1", "APP1", container, true, key), softkey::store::Status::Ok);
        return key;
    }
    Pkey RsaKey(const char* container) {
        const softkey::store::PublicKey key = StoredKey(container);
        BIGNUM* n = BN_bin2bn(key.n.data(), static_cast<int>(key.n.size()), nullptr);
        BIGNUM* e = BN_bin2bn(key.e.data(), static_cast<int>(key.e.size()), nullptr);
        OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
        Pkey pkey = FromParams("RSA", builder);
        // The builder keeps only pointers to n and e until the parameters are built, so they may
        // be freed only after FromParams.
        BN_free(n);
        BN_free(e);
        return pkey;
    }
    Pkey Sm2Key(const char* container) {
        const softkey::store::PublicKey key = StoredKey(container);
        // Uncompressed point form: the byte 04, then x in bytes 1 to 32 and y in bytes 33 to 64.
        unsigned char point[65] = {0x04};
        // With coordinates of another size the point stays 04 followed by zeros, which does not
        // lie on the curve and so cannot pass for a real key.
        if (key.x.size() == 32 && key.y.size() == 32) {
            std::memcpy(point + 1, key.x.data(), 32);
            std::memcpy(point + 33, key.y.data(), 32);
        }
        OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point));
        return FromParams("SM2", builder);
    }
};

// Undoes the signature with the public key and strips the PKCS#1 type 1 padding. No digest is set
// on the context, so the result is the padded content exactly as it was signed. A failure gives a
// text that equals none of the test data.
std::string RecoveredByRsa(EVP_PKEY* key, const Bytes& signature) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[1024];
    std::size_t outLength = sizeof(out);
    const bool ok = ctx != nullptr && EVP_PKEY_verify_recover_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_verify_recover(ctx, out, &outLength, signature.data(), signature.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok ? std::string(reinterpret_cast<char*>(out), outLength) : std::string("(no recovery)");
}

bool Sm3WithSm2Verifies(EVP_PKEY* key, const std::string& data, const Bytes& blob) {
    if (blob.size() != 128) return false;
    // r and s are right-aligned in their 64-byte fields.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The signature object takes over both numbers and frees them with itself. r is read from
    // bytes 32 to 63 and s from bytes 96 to 127.
    ECDSA_SIG_set0(sig, BN_bin2bn(blob.data() + 32, 32, nullptr), BN_bin2bn(blob.data() + 96, 32, nullptr));
    unsigned char* der = nullptr;
    // With der null, the encoder allocates the buffer itself, which is why it is released with
    // OPENSSL_free.
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    // The ID enters the digest ahead of the data, so it has to be set before EVP_DigestVerifyInit.
    // Attaching pctx to md does not hand it over, so it is freed separately below.
    EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    const bool ok = derLength > 0 && EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key) == 1 &&
                    EVP_DigestVerify(md, der, static_cast<std::size_t>(derLength),
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
    OPENSSL_free(der);
    return ok;
}

TEST_F(SigningCheckedByOpenSsl, RsaSignsTheDataAsGiven) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA2048", KeyType::Rsa, true, false, true, 2048));
    ASSERT_TRUE(Login("123456"));
    Pkey key = RsaKey("RSA2048");
    ASSERT_TRUE(key);
    // 245 bytes is the most that a 2048-bit key can take: 256 bytes less the 11 that PKCS#1
    // padding needs at least.
    for (const std::string& data : {std::string("x"), std::string("\x30\x31\x30\x0d", 4), std::string(245, 'm')}) {
        SCOPED_TRACE(data.size());
        Bytes signature;
        ASSERT_TRUE(Sign(data, &signature));
        EXPECT_EQ(signature.size(), 256u);
        EXPECT_EQ(RecoveredByRsa(key.get(), signature), data);
    }
}

TEST_F(SigningCheckedByOpenSsl, Sm2VerifiesAsSm3WithSm2OfTheData) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "SM2A", KeyType::Sm2));
    ASSERT_TRUE(Login("123456"));
    Pkey key = Sm2Key("SM2A");
    ASSERT_TRUE(key);
    for (const std::string& data : {std::string("abc"), std::string(3000, 'q')}) {
        SCOPED_TRACE(data.size());
        Bytes signature;
        ASSERT_TRUE(Sign(data, &signature));
        EXPECT_TRUE(Sm3WithSm2Verifies(key.get(), data, signature));
        // Guards the check itself: a verification that accepted anything would pass the line above
        // but not this one.
        EXPECT_FALSE(Sm3WithSm2Verifies(key.get(), data + "?", signature));
    }
}

}  // namespace
}  // namespace pj::signing
