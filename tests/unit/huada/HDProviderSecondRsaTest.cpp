// What the operator gets from the provider, checked by a second RSA implementation (SecondRsa.h):
// GetSignature's signature is an MD5 RSA signature over the data with the key of ReadCert's
// certificate and of GetPublicKey's blob, in CryptoAPI's little-endian order.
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

INSTANTIATE_TEST_SUITE_P(Keys, SecondRsa, ::testing::Values(Layout::kSigning, Layout::kSigning2048),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return info.param == Layout::kSigning ? std::string("Rsa1024") : std::string("Rsa2048");
                         });

}  // namespace
}  // namespace pj::huada::testing
