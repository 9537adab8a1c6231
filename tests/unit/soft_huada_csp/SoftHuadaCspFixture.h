// The soft provider reached through the library's CryptoAPI calls (platform/cryptoapi/CryptoApi.h), as the
// product reaches it: natively through the library's own layer, under Wine through advapi32.
//
// One store per program, made once (RSA keys take a while): Huada key 0 with the user PIN
// "123456" (three tries) and the containers "EMPTY" (no key), "SIGN" (1024-bit key and
// certificate), "NOCERT" (a key without certificate) and "SIGN2048"; key 1, without containers,
// is never the one served. Every test starts with the tries restored, an empty call log, and must
// leave no context, key or hash outstanding.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/cryptoapi/CryptoApi.h"
#include "support/softkey/SoftHuadaCsp.h"
#include "support/softkey/SoftKeyInstall.h"
#include "token/SessionContext.h"

namespace pj::testing {

using namespace pj::platform::cryptoapi;

constexpr char kUserPin[] = "123456";
constexpr std::uint32_t kTries = 3;

// The provider's own error codes (softkey/csp/Errors.h).
constexpr std::uint32_t kNoSmartCard = 0x8010000Cu;
constexpr std::uint32_t kInvalidChv = 0x8010002Au;
constexpr std::uint32_t kNoSuchCertificate = 0x8010002Cu;
constexpr std::uint32_t kWrongChv = 0x8010006Bu;
constexpr std::uint32_t kChvBlocked = 0x8010006Cu;
constexpr std::uint32_t kNotAuthenticated = 0x8010006Fu;

class SoftHuadaCspTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (store_ != nullptr) return;
        store_ = new StoreBuilder(FreshDir(std::string(PJ_TEST_PROGRAM) + "_store"));
        ASSERT_TRUE(store_->FileKey(1, "HD0000000001", kUserPin));
        ASSERT_TRUE(store_->FileKey(0, "HD0000000000", kUserPin, softkey::store::kDefaultTotalSpace, kTries));
        ASSERT_TRUE(store_->FileKeyContainer(0, "EMPTY", 1024, false));
        ASSERT_TRUE(store_->FileKeyContainer(0, "SIGN", 1024));
        ASSERT_TRUE(store_->FileKeyContainer(0, "NOCERT", 1024, true, false));
        ASSERT_TRUE(store_->FileKeyContainer(0, "SIGN2048", 2048));
    }

    void SetUp() override {
        ASSERT_NE(store_, nullptr);
        image_ = UseSoftProvider(FreshDir(std::string(PJ_TEST_PROGRAM) + "_providers"));
        ASSERT_FALSE(image_.empty()) << "no provider registered under " << token::kHuadaProviderName;
        csp_ = std::make_unique<SoftDriver>(BuiltDriverPath(kSoftCsp));
        ASSERT_TRUE(csp_->loaded() && csp_->Reset && csp_->SetStore && csp_->OpenHandleCount);
        csp_->Reset();
        ASSERT_EQ(csp_->SetStore(store_->root().c_str()), 0);
        ASSERT_TRUE(store_->SetFileKeyRetries(0, kTries));
        handlesAtStart_ = csp_->OpenHandleCount();
    }

    void TearDown() override {
        if (csp_ && csp_->loaded()) {
            EXPECT_EQ(csp_->OpenHandleCount(), handlesAtStart_) << "contexts, keys or hashes left outstanding";
            csp_->Reset();
        }
    }

    // A context of the soft provider, on a container or none; 0 when the acquire fails.
    static CryptProv Acquire(const char* container = nullptr, std::uint32_t flags = 0) {
        CryptProv prov = 0;
        if (!CryptAcquireContextA(&prov, container, token::kHuadaProviderName, PROV_RSA_FULL, flags)) return 0;
        return prov;
    }

    static bool GivePin(CryptProv prov, const char* pin) {
        return CryptSetProvParam(prov, PP_SIGNATURE_PIN, reinterpret_cast<const unsigned char*>(pin), 0);
    }

    std::uint32_t TriesLeft() const {
        softkey::store::FileKeyRecord record;
        return store_->LoadFileKey(0, record) ? record.user.retriesLeft : 99;
    }

    std::string CallLog() const { return csp_->CallLog(); }

    static StoreBuilder* store_;
    std::unique_ptr<SoftDriver> csp_;
    std::string image_;
    unsigned handlesAtStart_ = 0;
};

inline StoreBuilder* SoftHuadaCspTest::store_ = nullptr;

// A hash of the data on the context, signed with the context's signature key; the signature as
// the provider gives it (little-endian), empty when a step fails (its error in *error).
inline softkey::Bytes SignData(CryptProv prov, const std::string& data, std::uint32_t* error = nullptr) {
    std::uint32_t failure = 0;
    CryptHash hash = 0;
    softkey::Bytes signature;
    std::uint32_t size = 0;
    if (!CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
        failure = CryptLastError();
    } else if (!CryptHashData(hash, reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<std::uint32_t>(data.size()), 0) ||
               !CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, nullptr, &size)) {
        failure = CryptLastError();
    } else {
        signature.resize(size);
        if (!CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size) || size != signature.size()) {
            failure = CryptLastError();
            signature.clear();
        }
    }
    if (hash != 0) CryptDestroyHash(hash);
    if (error != nullptr) *error = failure;
    return signature;
}

// The PUBLICKEYBLOB of the context's signature key; empty when a step fails.
inline softkey::Bytes ExportSigningBlob(CryptProv prov) {
    CryptKey key = 0;
    if (!CryptGetUserKey(prov, AT_SIGNATURE, &key)) return {};
    softkey::Bytes blob;
    std::uint32_t size = 0;
    if (CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &size)) {
        blob.resize(size);
        if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &size)) blob.clear();
    }
    CryptDestroyKey(key);
    return blob;
}

// Imports the blob on the context and verifies the signature over the data with it: true, or
// false with the error in *error.
inline bool VerifyData(CryptProv prov, const softkey::Bytes& blob, const std::string& data,
                       const softkey::Bytes& signature, std::uint32_t* error) {
    *error = 0;
    CryptKey key = 0;
    if (!CryptImportKey(prov, blob.data(), static_cast<std::uint32_t>(blob.size()), 0, 0, &key)) {
        *error = CryptLastError();
        return false;
    }
    CryptHash hash = 0;
    bool ok = CryptCreateHash(prov, CALG_MD5, 0, 0, &hash) &&
              CryptHashData(hash, reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<std::uint32_t>(data.size()), 0) &&
              CryptVerifySignatureA(hash, signature.data(), static_cast<std::uint32_t>(signature.size()), key,
                                    "Verify Signature!", 0);
    if (!ok) *error = CryptLastError();
    if (hash != 0) CryptDestroyHash(hash);
    CryptDestroyKey(key);
    return ok;
}

}  // namespace pj::testing
