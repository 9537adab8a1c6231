// A Huada operator whose key's certificate and signing key live behind the soft CryptoAPI
// provider: the soft Huada driver as in HDKeyFixture.h, and the soft provider registered under
// the key's provider name (natively in this program's scratch folder through
// PJ_CRYPTO_PROVIDERS; under Wine the prefix registered it). Both serve the same store, so the
// provider's PIN counts the key's tries.
//
// A test starts from one of a few stores provisioned once per program (RSA keys take a while)
// and copied afresh, so what a test does to the key never reaches another. It must leave no
// context, key or hash of the provider outstanding.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/cryptoapi/CryptoApi.h"
#include "support/Scratch.h"
#include "support/softkey/SoftHuadaCsp.h"
#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {

using Bytes = std::vector<unsigned char>;

constexpr char kUserPin[] = "123456";

// The key's containers, in the order the provider lists them.
enum class Layout {
    kSigning,         // SIGN (1024 bits), OTHER (1024 bits)
    kEmptyFirst,      // EMPTY (no key), SIGN
    kNoCertFirst,     // NOCERT (a key, no certificate), SIGN
    kEmptyOnly,       // EMPTY
    kNoContainers,    // the key holds none
    kNoKey,           // no Huada key at all: the provider has nothing to serve
    kSigning2048,     // SIGN2048 (2048 bits)
};

class ProviderTest : public FileKeyTest {
protected:
    void SetUp() override {
        FileKeyTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string image = pj::testing::UseSoftProvider(
            pj::testing::FreshDir(std::string(PJ_HD_DRIVER_VARIANT) + "_providers"));
        ASSERT_FALSE(image.empty()) << "no provider registered under " << token::kHuadaProviderName;
        csp_ = std::make_unique<pj::testing::SoftDriver>(image);
        ASSERT_TRUE(csp_->loaded() && csp_->Reset && csp_->SetStore && csp_->OpenHandleCount && csp_->FailCall);
        csp_->Reset();
        ASSERT_EQ(csp_->SetStore(storeRoot().c_str()), 0);
        cspHandlesAtStart_ = csp_->OpenHandleCount();
    }
    void TearDown() override {
        if (csp_ && csp_->loaded()) {
            EXPECT_EQ(csp_->OpenHandleCount(), cspHandlesAtStart_) << "provider handles left outstanding";
            csp_->Reset();
        }
        FileKeyTest::TearDown();
    }

    // Key 0 (user PIN 123456, six tries, formatted) with the layout's containers, as this test's
    // store.
    void UseKey(Layout layout) {
        namespace fs = std::filesystem;
        const std::string& source = Provisioned(layout);
        for (const auto& entry : fs::directory_iterator(storeRoot())) fs::remove_all(entry.path());
        // File by file: MinGW's recursive copy refuses a target folder that exists.
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            const fs::path target = fs::path(storeRoot()) / fs::relative(entry.path(), source);
            if (entry.is_directory()) {
                fs::create_directories(target);
            } else {
                fs::copy_file(entry.path(), target);
            }
        }
    }

    pj::testing::SoftDriver& csp() { return *csp_; }
    // Every provider handle the operation took was handed back.
    void ExpectNoProviderHandles() { EXPECT_EQ(csp_->OpenHandleCount(), cspHandlesAtStart_) << csp_->CallLog(); }
    // A handle the provider refused to hand back on purpose stays counted from here on.
    void AcceptProviderHandles() { cspHandlesAtStart_ = csp_->OpenHandleCount(); }

    // The provider entries called since the log was last cleared, in order, with their results.
    std::vector<LoggedCall> ProviderCalls() const {
        std::vector<LoggedCall> calls;
        const std::string log = csp_->CallLog();
        static const std::regex call(R"(\] (CP\w+)\(.*\) = 0x([0-9A-Fa-f]{8}))");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), call); it != std::sregex_iterator(); ++it) {
            calls.push_back({(*it)[1].str(), static_cast<std::uint32_t>(std::stoul((*it)[2].str(), nullptr, 16))});
        }
        return calls;
    }
    std::vector<std::string> ProviderCallNames() const {
        std::vector<std::string> names;
        for (const LoggedCall& c : ProviderCalls()) names.push_back(c.name);
        return names;
    }
    int CountProviderCalls(const std::string& fn) const {
        int n = 0;
        for (const LoggedCall& c : ProviderCalls()) n += c.name == fn;
        return n;
    }

    // What the store holds for a container of key 0.
    Bytes Certificate(const std::string& container) {
        Bytes der;
        EXPECT_TRUE(builder().FileKeyCertificate(0, container, der)) << container;
        return der;
    }
    // The public half, big-endian modulus and exponent.
    void PublicKey(const std::string& container, Bytes* n, Bytes* e) {
        EXPECT_TRUE(builder().FileKeyPublicKey(0, container, *n, *e)) << container;
    }

    // A signature over data by a container's key, made straight through CryptoAPI as any client
    // of the provider would (little-endian); empty when a step fails.
    static Bytes SignWith(const char* container, const std::string& data) {
        using namespace platform::cryptoapi;
        CryptProv prov = 0;
        if (!CryptAcquireContextA(&prov, container, token::kHuadaProviderName, PROV_RSA_FULL, 0)) return {};
        Bytes signature;
        CryptHash hash = 0;
        std::uint32_t size = 0;
        if (CryptSetProvParam(prov, PP_SIGNATURE_PIN, reinterpret_cast<const unsigned char*>(kUserPin), 0) &&
            CryptCreateHash(prov, CALG_MD5, 0, 0, &hash) &&
            CryptHashData(hash, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<std::uint32_t>(data.size()), 0) &&
            CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, nullptr, &size)) {
            signature.resize(size);
            if (!CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size)) signature.clear();
        }
        if (hash != 0) CryptDestroyHash(hash);
        CryptReleaseContext(prov, 0);
        return signature;
    }

    // The operator's signature over data, with the user PIN remembered first; empty on failure.
    Bytes OperatorSignature(const std::string& data) {
        if (Op().VerifyUserKeyPin(kUserPin) != token::kOk) return {};
        std::uint32_t length = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
        if (Op().GetSignature(bytes, static_cast<int>(data.size()), nullptr, &length) != token::kOk) return {};
        Bytes signature(length, 0);
        if (Op().GetSignature(bytes, static_cast<int>(data.size()), signature.data(), &length) != token::kOk) return {};
        signature.resize(length);
        return signature;
    }
    Bytes OperatorPublicKey() {
        std::uint32_t length = 0;
        if (Op().GetPublicKey(nullptr, &length) != token::kOk) return {};
        Bytes blob(length, 0);
        if (Op().GetPublicKey(blob.data(), &length) != token::kOk) return {};
        blob.resize(length);
        return blob;
    }
    Bytes OperatorCertificate() {
        std::uint32_t length = 0;
        if (Op().ReadCert(nullptr, &length) != token::kOk) return {};
        Bytes der(length, 0);
        if (Op().ReadCert(der.data(), &length) != token::kOk) return {};
        der.resize(length);
        return der;
    }

private:
    // The store of a layout, provisioned on first use.
    static const std::string& Provisioned(Layout layout) {
        static std::map<Layout, std::string> roots;
        auto it = roots.find(layout);
        if (it != roots.end()) return it->second;
        const std::string root = pj::testing::FreshDir(std::string(PJ_HD_DRIVER_VARIANT) + "_provider_layout_" +
                                                       std::to_string(static_cast<int>(layout)));
        pj::testing::KeepScratch(root);
        pj::testing::StoreBuilder store(root);
        if (layout != Layout::kNoKey) {
            EXPECT_TRUE(store.FileKey(0, "HD0000000001", kUserPin, softkey::store::kDefaultTotalSpace, 6, true));
        }
        switch (layout) {
            case Layout::kSigning:
                EXPECT_TRUE(store.FileKeyContainer(0, "SIGN", 1024));
                EXPECT_TRUE(store.FileKeyContainer(0, "OTHER", 1024));
                break;
            case Layout::kEmptyFirst:
                EXPECT_TRUE(store.FileKeyContainer(0, "EMPTY", 1024, false));
                EXPECT_TRUE(store.FileKeyContainer(0, "SIGN", 1024));
                break;
            case Layout::kNoCertFirst:
                EXPECT_TRUE(store.FileKeyContainer(0, "NOCERT", 1024, true, false));
                EXPECT_TRUE(store.FileKeyContainer(0, "SIGN", 1024));
                break;
            case Layout::kEmptyOnly:
                EXPECT_TRUE(store.FileKeyContainer(0, "EMPTY", 1024, false));
                break;
            case Layout::kSigning2048:
                EXPECT_TRUE(store.FileKeyContainer(0, "SIGN2048", 2048));
                break;
            case Layout::kNoContainers:
            case Layout::kNoKey:
                break;
        }
        return roots.emplace(layout, root).first->second;
    }

    std::unique_ptr<pj::testing::SoftDriver> csp_;
    unsigned cspHandlesAtStart_ = 0;
};

}  // namespace pj::huada::testing
