// Signature checks with OpenSSL: the certificate is parsed by OpenSSL, RSA is recovered under
// PKCS#1 type-1 padding and compared with the data, SM2 is verified as SM3withSM2 with the
// given user ID.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace pj::platform {

namespace {

// Makes a deleter out of an OpenSSL free function, so the owners below need no deleter passed in
// and free on every return path.
template <typename T, void (*Free)(T*)>
struct Freed {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Freed<X509, X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Freed<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freed<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Freed<BIGNUM, BN_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Freed<ECDSA_SIG, ECDSA_SIG_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Freed<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Freed<OSSL_PARAM, OSSL_PARAM_free>>;

// The 0x04 marker, then X and Y of 32 bytes each.
constexpr std::size_t kSm2PointLength = 65;
// SM2's e, an SM3 value.
constexpr std::size_t kSm2DigestLength = 32;

// Nothing is hashed here: the data must equal the whole payload found under the padding. If the
// signer wrapped a digest in a DigestInfo, check.data has to contain that DigestInfo too.
bool VerifyRsa(X509* certificate, const SignatureCheck& check) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
    const int size = EVP_PKEY_get_size(key);
    // A 2048-bit key has a size of 256, so a signature of 257 bytes is refused before OpenSSL sees
    // it.
    if (size <= 0 || check.signatureLength == 0 || check.signatureLength > static_cast<std::size_t>(size)) return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::vector<unsigned char> recovered(static_cast<std::size_t>(size));
    // Goes in as the buffer's capacity and comes back as the payload's length, which is shorter
    // because the padding is gone.
    std::size_t recoveredLength = recovered.size();
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_verify_recover(ctx.get(), recovered.data(), &recoveredLength, check.signature,
                                check.signatureLength) != 1) {
        return false;
    }
    // Lengths are compared first, which keeps memcmp inside the recovered payload.
    return recoveredLength == check.dataLength &&
           (check.dataLength == 0 || std::memcmp(recovered.data(), check.data, check.dataLength) == 0);
}

// The SM2 key of the certificate: id-ecPublicKey on the SM2 curve, or the SM2 algorithm named
// directly, holding an uncompressed point.
PkeyPtr Sm2Key(X509* certificate) {
    // These pointers are borrowed from the certificate: they are not freed here, and the
    // certificate must outlive their use.
    ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* point = nullptr;
    int pointLength = 0;
    X509_ALGOR* algorithmId = nullptr;
    if (X509_PUBKEY_get0_param(&algorithm, &point, &pointLength, &algorithmId,
                               X509_get_X509_PUBKEY(certificate)) != 1) {
        return nullptr;
    }
    const int nid = OBJ_obj2nid(algorithm);
    bool sm2 = nid == NID_sm2;
    // The general EC identifier does not name a curve, so its parameter has to be the SM2 curve's
    // object identifier; explicitly written curve parameters are refused.
    if (nid == NID_X9_62_id_ecPublicKey && algorithmId != nullptr) {
        int parameterType = 0;
        const void* parameter = nullptr;
        X509_ALGOR_get0(nullptr, &parameterType, &parameter, algorithmId);
        sm2 = parameterType == V_ASN1_OBJECT &&
              OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter)) == NID_sm2;
    }
    if (!sm2 || point == nullptr || pointLength != static_cast<int>(kSm2PointLength) || point[0] != 0x04) {
        return nullptr;
    }
    // The key is rebuilt from the bare point, so both ways of naming the algorithm end in the same
    // kind of key, one of OpenSSL's type "SM2".
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point, kSm2PointLength) != 1) {
        return nullptr;
    }
    ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return PkeyPtr(key);
}

// The signature arrives as r and s side by side in equal halves and is re-encoded as DER, the form
// OpenSSL verifies. With 64 bytes, r is bytes 0 to 31 and s is bytes 32 to 63; wider halves padded
// with leading zeros give the same numbers.
bool VerifySm2(X509* certificate, const SignatureCheck& check) {
    if (check.signatureLength == 0 || check.signatureLength % 2 != 0 || check.signatureLength > 1024 ||
        check.userIdLength > 1024) {
        return false;
    }
    PkeyPtr key = Sm2Key(certificate);
    if (!key) return false;
    const int half = static_cast<int>(check.signatureLength / 2);
    BnPtr r(BN_bin2bn(check.signature, half, nullptr));
    BnPtr s(BN_bin2bn(check.signature + half, half, nullptr));
    SigPtr sig(ECDSA_SIG_new());
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
    // The signature object owns both numbers once set0 succeeds, so they are let go here or they
    // would be freed twice. Had it failed, r and s would still free them.
    r.release();
    s.release();
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derHeld(der, [](unsigned char* p) { OPENSSL_free(p); });

    if (check.algorithm == SignatureAlgorithm::Sm2OverDigest) {
        // The SM2 key's plain verify takes its input as e.
        PkeyCtxPtr verify(EVP_PKEY_CTX_new(key.get(), nullptr));
        // Exactly 32 bytes are accepted. The user ID plays no part on this path, so whoever
        // computed e must have hashed it in already.
        return check.dataLength == kSm2DigestLength && verify && EVP_PKEY_verify_init(verify.get()) == 1 &&
               EVP_PKEY_verify(verify.get(), der, static_cast<std::size_t>(derLength), check.data, check.dataLength) == 1;
    }
    MdCtxPtr md(EVP_MD_CTX_new());
    PkeyCtxPtr pctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The ID is set before the verification starts because it goes into Z, which is hashed ahead
    // of the data.
    if (!md || !pctx ||
        EVP_PKEY_CTX_set1_id(pctx.get(), check.userId, static_cast<int>(check.userIdLength)) != 1) {
        return false;
    }
    // The digest context signs through the key context that holds the ID; it does not own it.
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    const bool verified =
        EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(derLength), check.data, check.dataLength) == 1;
    // Detached before returning: pctx is declared after md and so is freed first, and md must not
    // be left pointing at it.
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    return verified;
}

}  // namespace

// Checks the arguments, parses the certificate and hands over to the RSA or SM2 check. Malformed
// input and a signature that does not match both give false. True speaks only of the signature and
// the key inside the certificate.
bool VerifySignature(const SignatureCheck& check) {
    const bool dataMissing = check.data == nullptr && check.dataLength != 0;
    if (check.certificate == nullptr || check.signature == nullptr || dataMissing || check.certificateLength == 0 ||
        check.certificateLength > static_cast<std::size_t>(LONG_MAX)) {
        return false;
    }
    // Empty data may come with a null pointer; a copy of the request then points at this byte, so
    // the checks get a real address with length 0.
    static const unsigned char kNoData = 0;
    SignatureCheck checked = check;
    if (checked.data == nullptr) checked.data = &kNoData;
    // d2i_X509 moves this pointer past what it parsed, which is how trailing bytes are noticed
    // below.
    const unsigned char* at = check.certificate;
    X509Ptr certificate(d2i_X509(nullptr, &at, static_cast<long>(check.certificateLength)));
    bool verified = false;
    // The whole export is the certificate: bytes after it are not ours to ignore.
    if (certificate && at == check.certificate + check.certificateLength) {
        // Any algorithm other than RsaPkcs1 goes to VerifySm2, which treats the data as e for
        // Sm2OverDigest and as the message otherwise.
        verified = check.algorithm == SignatureAlgorithm::RsaPkcs1 ? VerifyRsa(certificate.get(), checked)
                                                                    : VerifySm2(certificate.get(), checked);
    }
    // A refusal leaves nothing in OpenSSL's error queue for other callers to trip over.
    ERR_clear_error();
    return verified;
}

}  // namespace pj::platform
