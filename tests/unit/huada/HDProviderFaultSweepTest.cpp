// Every provider call of ReadCert, GetSignature, GetPublicKey and VerifySign failed in turn: the
// operation reports the failure with its step's text (a refused hand-back excepted, whose answer
// only the last release of GetSignature and GetPublicKey looks at; and a certificate that cannot
// be read for the check of a signature, which the key's public key then checks instead) and
// leaves no context, key or hash of the provider outstanding, except the one handle the provider
// refused to hand back.
#include <string>
#include <vector>

#include "unit/huada/HDProviderFixture.h"

namespace pj::huada::testing {
namespace {

using token::kCryptoApiFailed;
using token::kOk;

// One provider call of an operation's clean run, and what failing it must do.
struct Step {
    const char* call;
    bool failsAnyway;      // the clean run's own answer is a failure: not injected
    int result;            // the operation's result with this call failed
    const char* text;      // the one text written then, or null for none
    bool refusedHandBack;  // a release or destroy: its handle stays with the provider
};

constexpr bool kAnyway = true;
constexpr bool kInjected = false;
constexpr bool kRefused = true;
constexpr bool kReturned = false;

// GetSignature into a buffer of a 1024-bit signature, the user PIN remembered first.
int SignSeal(CHDKeyOperator& op) {
    if (op.VerifyUserKeyPin(kUserPin) != kOk) return -1;
    const unsigned char data[] = {'s', 'e', 'a', 'l'};
    unsigned char signature[128];
    std::uint32_t length = sizeof(signature);
    return op.GetSignature(data, sizeof(data), signature, &length);
}

class ProviderFaultSweep : public ProviderTest {
protected:
    // Runs operation once cleanly, expecting the calls of steps in that order, then once per
    // call with that call failed.
    template <typename Operation>
    void Sweep(Layout layout, const std::vector<Step>& steps, Operation operation) {
        UseKey(layout);
        {
            CHDKeyOperator op;
            csp().ClearCallLog();
            ASSERT_EQ(operation(op), kOk);
        }
        std::vector<std::string> expectedCalls;
        for (const Step& s : steps) expectedCalls.push_back(s.call);
        ASSERT_EQ(ProviderCallNames(), expectedCalls) << csp().CallLog();
        ExpectNoProviderHandles();

        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            if (step.failsAnyway) continue;
            unsigned nth = 0;
            for (std::size_t j = 0; j <= i; ++j) nth += std::string(steps[j].call) == step.call;
            SCOPED_TRACE(std::string(step.call) + " #" + std::to_string(nth));
            UseKey(layout);
            csp().Reset();
            ASSERT_EQ(csp().SetStore(storeRoot().c_str()), 0);
            ASSERT_EQ(csp().FailCall(step.call, nth, platform::cryptoapi::NTE_FAIL), 0);
            const unsigned before = csp().OpenHandleCount();
            CHDKeyOperator op;
            pj::testing::TraceCapture traces(
                pj::testing::ScratchFolder(CurrentTestName() + "_traces") + "/debug.log");
            EXPECT_EQ(operation(op), step.result);
            EXPECT_EQ(csp().OpenHandleCount(), before + (step.refusedHandBack ? 1u : 0u)) << csp().CallLog();
            EXPECT_NE(csp().CallLog().find(" injected"), std::string::npos) << "the failure was not reached";
            pj::testing::ExpectTraceLines(traces, step.text != nullptr ? std::vector<std::string>{step.text}
                                                                       : std::vector<std::string>{});
            AcceptProviderHandles();
        }
    }
};

TEST_F(ProviderFaultSweep, ReadCert) {
    // EMPTY is passed over, SIGN serves; ReadCert writes no texts at all.
    const std::vector<Step> steps = {
        {"CPAcquireContext", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPAcquireContext", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPGetUserKey", kAnyway, 0, nullptr, kReturned},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPAcquireContext", kInjected, kCryptoApiFailed, nullptr, kReturned},
        // Without SIGN's key the walk goes on and finds no more names.
        {"CPGetUserKey", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPGetKeyParam", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPGetKeyParam", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPDestroyKey", kInjected, kOk, nullptr, kRefused},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
    };
    Sweep(Layout::kEmptyFirst, steps, [](CHDKeyOperator& op) {
        unsigned char cert[10240];
        std::uint32_t length = sizeof(cert);
        return op.ReadCert(cert, &length);
    });
}

TEST_F(ProviderFaultSweep, GetSignature) {
    const std::vector<Step> steps = {
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "GetSignature CryptAcquireContext函数失败", kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "GetSignature CryptGetProvParam函数失败", kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "GetSignature CryptGetProvParam函数失败", kReturned},
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "GetSignature CryptAcquireContext函数失败", kReturned},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
        {"CPSetProvParam", kInjected, kCryptoApiFailed, "GetSignature CryptSetProvParam函数失败", kReturned},
        {"CPCreateHash", kInjected, kCryptoApiFailed, "GetSignature CryptCreateHash函数失败", kReturned},
        {"CPHashData", kInjected, kCryptoApiFailed, "GetSignature CryptHashData函数失败", kReturned},
        {"CPSignHash", kInjected, kCryptoApiFailed, "GetSignature CryptSignHash函数失败", kReturned},
        {"CPSignHash", kInjected, kCryptoApiFailed, "GetSignature CryptSignHash函数失败", kReturned},
        // The signature is checked against the signing key's certificate; without the key there
        // is nothing to check it with, without the certificate its exported public key serves.
        {"CPGetUserKey", kInjected, kCryptoApiFailed, "GetSignature 签名验证失败", kReturned},
        {"CPGetKeyParam", kInjected, kOk, nullptr, kReturned},
        {"CPGetKeyParam", kInjected, kOk, nullptr, kReturned},
        {"CPDestroyKey", kInjected, kOk, nullptr, kRefused},
        {"CPDestroyHash", kInjected, kOk, nullptr, kRefused},
        {"CPReleaseContext", kInjected, kCryptoApiFailed, "GetSignature CryptReleaseContext函数失败", kRefused},
    };
    Sweep(Layout::kSigning, steps, SignSeal);
}

// NOCERT, the first container, signs with a key that has no certificate: the signature is
// checked with the key's exported public key on the system's default provider.
TEST_F(ProviderFaultSweep, GetSignatureByAKeyWithoutCertificate) {
    const std::vector<Step> steps = {
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "GetSignature CryptAcquireContext函数失败", kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "GetSignature CryptGetProvParam函数失败", kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "GetSignature CryptGetProvParam函数失败", kReturned},
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "GetSignature CryptAcquireContext函数失败", kReturned},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
        {"CPSetProvParam", kInjected, kCryptoApiFailed, "GetSignature CryptSetProvParam函数失败", kReturned},
        {"CPCreateHash", kInjected, kCryptoApiFailed, "GetSignature CryptCreateHash函数失败", kReturned},
        {"CPHashData", kInjected, kCryptoApiFailed, "GetSignature CryptHashData函数失败", kReturned},
        {"CPSignHash", kInjected, kCryptoApiFailed, "GetSignature CryptSignHash函数失败", kReturned},
        {"CPSignHash", kInjected, kCryptoApiFailed, "GetSignature CryptSignHash函数失败", kReturned},
        {"CPGetUserKey", kInjected, kCryptoApiFailed, "GetSignature 签名验证失败", kReturned},
        {"CPGetKeyParam", kAnyway, 0, nullptr, kReturned},
        {"CPExportKey", kInjected, kCryptoApiFailed, "GetSignature 签名验证失败", kReturned},
        {"CPExportKey", kInjected, kCryptoApiFailed, "GetSignature 签名验证失败", kReturned},
        {"CPDestroyKey", kInjected, kOk, nullptr, kRefused},
        {"CPDestroyHash", kInjected, kOk, nullptr, kRefused},
        {"CPReleaseContext", kInjected, kCryptoApiFailed, "GetSignature CryptReleaseContext函数失败", kRefused},
    };
    Sweep(Layout::kNoCertFirst, steps, SignSeal);
}

TEST_F(ProviderFaultSweep, GetPublicKey) {
    const std::vector<Step> steps = {
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "GetPublicKey CryptAcquireContext函数失败", kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "GetPublicKey CryptGetProvParam函数失败", kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "GetPublicKey CryptGetProvParam函数失败", kReturned},
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "GetPublicKey CryptAcquireContext函数失败", kReturned},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
        {"CPGetUserKey", kInjected, kCryptoApiFailed, "GetPublicKey CryptGetUserKey函数失败", kReturned},
        {"CPExportKey", kInjected, kCryptoApiFailed, "GetPublicKey CryptExportKey函数失败", kReturned},
        {"CPExportKey", kInjected, kCryptoApiFailed, "GetPublicKey CryptExportKey函数失败", kReturned},
        {"CPDestroyKey", kInjected, kOk, nullptr, kRefused},
        {"CPReleaseContext", kInjected, kCryptoApiFailed, "GetPublicKey CryptReleaseContext函数失败", kRefused},
    };
    Sweep(Layout::kSigning, steps, [](CHDKeyOperator& op) {
        unsigned char blob[148];
        std::uint32_t length = sizeof(blob);
        return op.GetPublicKey(blob, &length);
    });
}

TEST_F(ProviderFaultSweep, VerifySign) {
    UseKey(Layout::kSigning);
    const std::string data = "the document";
    const Bytes signature = OperatorSignature(data);
    const Bytes blob = OperatorPublicKey();
    ASSERT_FALSE(signature.empty());
    ASSERT_FALSE(blob.empty());
    DropOperator();
    const std::vector<Step> steps = {
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "VertifySign CryptAcquireContext函数失败", kReturned},
        // The question for the name's length fails without a word.
        {"CPGetProvParam", kInjected, kCryptoApiFailed, nullptr, kReturned},
        {"CPGetProvParam", kInjected, kCryptoApiFailed, "VertifySign CryptGetProvParam函数失败", kReturned},
        {"CPAcquireContext", kInjected, kCryptoApiFailed, "VertifySign CryptAcquireContext函数失败", kReturned},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
        {"CPImportKey", kInjected, kCryptoApiFailed, "VertifySign CryptImportKeyt函数失败", kReturned},
        {"CPCreateHash", kInjected, kCryptoApiFailed, "VertifySign CryptCreateHash函数失败", kReturned},
        {"CPHashData", kInjected, kCryptoApiFailed, "VertifySign CryptHashData函数失败", kReturned},
        {"CPVerifySignature", kInjected, kCryptoApiFailed, "VertifySign CryptVerifySignature函数失败", kReturned},
        {"CPDestroyHash", kInjected, kOk, nullptr, kRefused},
        {"CPDestroyKey", kInjected, kOk, nullptr, kRefused},
        {"CPReleaseContext", kInjected, kOk, nullptr, kRefused},
    };
    Sweep(Layout::kSigning, steps, [&](CHDKeyOperator& op) {
        unsigned char valid = 0x55;
        const int result =
            op.VerifySign(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                          blob.data(), static_cast<int>(blob.size()), signature.data(),
                          static_cast<int>(signature.size()), &valid);
        EXPECT_EQ(valid, result == kOk ? 1 : 0);
        return result;
    });
}

}  // namespace
}  // namespace pj::huada::testing
