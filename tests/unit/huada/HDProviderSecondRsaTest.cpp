// What the operator gets from the provider, checked by a second RSA implementation (SecondRsa.h):
// GetSignature's signature is an MD5 RSA signature over the data with the key of ReadCert's
// certificate and of GetPublicKey's blob, in CryptoAPI's little-endian order; one that is not
// never leaves GetSignature.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "unit/huada/HDProviderFixture.h"
#include "unit/huada/SecondRsa.h"

namespace pj::huada::testing {
namespace {

class SecondRsa : public ProviderTest, public ::testing::WithParamInterface<Layout> {};

// Where PJ_SIGNATURES_OUT names a folder, the signature (big-endian, as OpenSSL takes it), the data
// and the certificate go there, for OpenSSL to check outside this build (the Windows build's
// signatures, made under Wine, are checked by the machine's own OpenSSL).
void ExportForOpenSsl(const std::string& name, const std::string& data, const Bytes& signature, const Bytes& der) {
    const char* out = std::getenv("PJ_SIGNATURES_OUT");
    if (out == nullptr || *out == '\0') return;
    const std::filesystem::path folder = std::filesystem::path(out) / name;
    std::filesystem::create_directories(folder);
    const Bytes bigEndian(signature.rbegin(), signature.rend());
    std::ofstream(folder / "data.txt", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    std::ofstream(folder / "signature.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bigEndian.data()), static_cast<std::streamsize>(bigEndian.size()));
    std::ofstream(folder / "certificate.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
}

TEST_P(SecondRsa, TheSignatureIsTheCertificatesKeysOverTheData) {
    SCOPED_TRACE(SecondRsaName());
    UseKey(GetParam());
    const std::string data = "a document to seal, signed through the key's provider";
    const Bytes signature = OperatorSignature(data);
    const Bytes blob = OperatorPublicKey();
    const Bytes der = OperatorCertificate();
    ASSERT_FALSE(signature.empty());
    ASSERT_FALSE(blob.empty());
    ASSERT_FALSE(der.empty());
    ExpectNoProviderHandles();

    ExportForOpenSsl(::testing::UnitTest::GetInstance()->current_test_info()->name(), data, signature, der);

    EXPECT_TRUE(CertificateHoldsBlobKey(der, blob));
    EXPECT_TRUE(VerifiesWithCertificate(der, data, signature));
    EXPECT_TRUE(VerifiesWithBlob(blob, data, signature));
    // Not the big-endian order, not other data.
    const Bytes reversed(signature.rbegin(), signature.rend());
    EXPECT_FALSE(VerifiesWithCertificate(der, data, reversed));
    EXPECT_FALSE(VerifiesWithBlob(blob, data + ".", signature));
    // What the second implementation accepts, VerifySign accepts too.
    unsigned char valid = 0;
    EXPECT_EQ(Op().VerifySign(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                              blob.data(), static_cast<int>(blob.size()), signature.data(),
                              static_cast<int>(signature.size()), &valid),
              token::kOk);
    EXPECT_EQ(valid, 1);
    ExpectNoProviderHandles();
}

// GetSignature hands a signature out only once it verifies under the signing key's public key:
// its certificate's, or for a key without one its exported public key's. A signature that does
// not verify (the provider garbled it, or the certificate is another key's) fails the call with
// a text of its own, the caller's buffer and length as they were and every handle given back.
TEST_F(ProviderTest, ASignatureLeavesOnlyOnceItVerifies) {
    constexpr unsigned kGarble = 5;
    constexpr unsigned char kSentinel = 0xEE;
    const struct Case {
        const char* what;
        Layout layout;
        bool garbled;           // the provider flips the last byte of every signature it makes
        bool foreignCertificate;  // SIGN's certificate replaced by OTHER's
        bool handedOut;
    } cases[] = {
        {"Rsa1024", Layout::kSigning, false, false, true},
        {"Rsa1024Garbled", Layout::kSigning, true, false, false},
        {"Rsa2048Garbled", Layout::kSigning2048, true, false, false},
        {"AnotherKeysCertificate", Layout::kSigning, false, true, false},
        {"NoCertificate", Layout::kNoCertFirst, false, false, true},
        {"NoCertificateGarbled", Layout::kNoCertFirst, true, false, false},
    };
    const std::string data = "a document to seal, checked before it leaves";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseKey(c.layout);
        if (c.foreignCertificate) {
            const std::filesystem::path containers = std::filesystem::path(storeRoot()) / "@filekeys" / "0" / "containers";
            // Removed first: MinGW's copy refuses to overwrite.
            std::filesystem::remove(containers / "SIGN" / "sign.cer");
            std::filesystem::copy_file(containers / "OTHER" / "sign.cer", containers / "SIGN" / "sign.cer");
        }
        DropOperator();
        ASSERT_EQ(Op().VerifyUserKeyPin(kUserPin), token::kOk);
        std::uint32_t size = 0;
        ASSERT_EQ(Op().GetSignature(bytes, static_cast<int>(data.size()), nullptr, &size), token::kOk);
        ASSERT_GT(size, 0u);
        if (c.garbled) {
            ASSERT_EQ(csp().HostileCall("CPSignHash", 0, kGarble), 0);
        }
        csp().ClearCallLog();
        pj::testing::TraceCapture traces(pj::testing::ScratchFolder(CurrentTestName() + "_traces") + "/debug.log");
        Bytes buffer(size + 16, kSentinel);
        std::uint32_t length = size + 16;
        const int result = Op().GetSignature(bytes, static_cast<int>(data.size()), buffer.data(), &length);
        ExpectNoProviderHandles();
        EXPECT_EQ(CountProviderCalls("CPSignHash"), 2);
        if (c.garbled) {
            EXPECT_NE(csp().CallLog().find("injected"), std::string::npos) << "the provider garbled nothing";
        }
        if (c.handedOut) {
            ASSERT_EQ(result, token::kOk);
            ASSERT_EQ(length, size);
            const Bytes signature(buffer.begin(), buffer.begin() + size);
            EXPECT_EQ(Bytes(buffer.begin() + size, buffer.end()), Bytes(16, kSentinel));
            pj::testing::ExpectTraceLines(traces, {});
            if (c.layout == Layout::kNoCertFirst) {
                EXPECT_TRUE(VerifiesWithBlob(OperatorPublicKey(), data, signature)) << SecondRsaName();
            } else {
                const Bytes der = Certificate("SIGN");
                EXPECT_TRUE(VerifiesWithCertificate(der, data, signature)) << SecondRsaName();
                ExportForOpenSsl(std::string("Checked") + c.what, data, signature, der);
            }
        } else {
            EXPECT_EQ(result, token::kCryptoApiFailed);
            EXPECT_EQ(length, size + 16);
            EXPECT_EQ(buffer, Bytes(size + 16, kSentinel));
            pj::testing::ExpectTraceLines(traces, {"GetSignature 签名验证失败"});
        }
        ExpectNoProviderHandles();
        csp().Reset();
        ASSERT_EQ(csp().SetStore(storeRoot().c_str()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SecondRsa, ::testing::Values(Layout::kSigning, Layout::kSigning2048),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return info.param == Layout::kSigning ? std::string("Rsa1024") : std::string("Rsa2048");
                         });

}  // namespace
}  // namespace pj::huada::testing
