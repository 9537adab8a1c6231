// What the operator gets from the provider, checked by a second RSA implementation (SecondRsa.h):
// GetSignature's signature is an MD5 RSA signature over the data with the key of ReadCert's
// certificate and of GetPublicKey's blob, in CryptoAPI's little-endian order.
#include <string>

#include "unit/huada/HDProviderFixture.h"
#include "unit/huada/SecondRsa.h"

namespace pj::huada::testing {
namespace {

class SecondRsa : public ProviderTest, public ::testing::WithParamInterface<Layout> {};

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
