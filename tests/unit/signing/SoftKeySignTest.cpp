// RawSignData on soft keys, loaded by path as a product loads a vendor driver: RSA and SM2, the
// login the key demands, the capacity rule, container choice and the closing.
#include <gtest/gtest.h>

#include "SoftKeySigning.h"

namespace pj::signing {
namespace {

// Runs RawSignData on soft keys in a logged-in session and checks signatures with the driver's own
// verify entries. A test first builds the key and its containers, logs in where the key demands
// it, then signs. Where driver calls are counted, the log is cleared just before, so that the
// setup and the login stay out of the counts. The open handle count shows whether a signing closed
// what it opened, on success and on failure alike.
TEST_F(SoftKeySigning, RsaSignsOnceTheSessionVerifiedTheUserPin) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa));
    const std::string data = "raw data for the key";
    Bytes signature;
    std::uint32_t length = 0;
    EXPECT_FALSE(Sign(data, &signature, 1024, &length));
    EXPECT_EQ(length, 1024u);  // untouched

    // A wrong PIN must leave the session as unable to sign as it was before.
    EXPECT_FALSE(Login("000000"));
    EXPECT_FALSE(Sign(data, &signature));

    ASSERT_TRUE(Login("123456"));
    ASSERT_TRUE(Sign(data, &signature));
    EXPECT_EQ(signature.size(), 128u);  // a 1024-bit key
    EXPECT_EQ(DriverVerifiesRsa("RSA1", data, signature), skf::SAR_OK);
    EXPECT_NE(DriverVerifiesRsa("RSA1", data + ".", signature), skf::SAR_OK);

    // Another session on the same operator has verified nothing.
    token::SessionContext other;
    other.providerKind = token::kSkfApp;
    other.keyOperator = &Op();
    std::uint32_t otherLength = 1024;
    Bytes buffer(1024);
    // The key has just signed for the first session on this same operator, so the verified PIN
    // belongs to the session and not to the operator.
    EXPECT_FALSE(RawSignData(other, reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<std::uint32_t>(data.size()), buffer.data(), &otherLength));
}

TEST_F(SoftKeySigning, Sm2GivesTheSignatureBlobOfTheDigestWithTheDefaultId) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "SM2A", KeyType::Sm2));
    ASSERT_TRUE(Login("123456"));
    const std::string data = "message for SM2";
    Bytes first;
    Bytes second;
    ASSERT_TRUE(Sign(data, &first));
    ASSERT_TRUE(Sign(data, &second));
    // The blob holds r and s in fields of 64 bytes each, which makes 128.
    EXPECT_EQ(first.size(), 128u);
    EXPECT_EQ(second.size(), 128u);
    EXPECT_NE(first, second);  // a new random component each time
    EXPECT_EQ(DriverVerifiesSm2("SM2A", data, first), skf::SAR_OK);
    EXPECT_EQ(DriverVerifiesSm2("SM2A", data, second), skf::SAR_OK);
    EXPECT_NE(DriverVerifiesSm2("SM2A", data + "!", first), skf::SAR_OK);
}

// A 1024-bit key signs in 1024 / 8 = 128 bytes, so 127 is the largest capacity that is refused and
// the 128 at the end of the test is the smallest that is accepted.
TEST_F(SoftKeySigning, TooSmallACapacityGetsTheLengthAfterTheKeyHasSigned) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa));
    ASSERT_TRUE(Login("123456"));
    control().ClearCallLog();
    for (std::uint32_t capacity : {0u, 127u}) {
        SCOPED_TRACE(capacity);
        Bytes signature;
        std::uint32_t length = 0;
        EXPECT_FALSE(Sign("abc", &signature, capacity, &length));
        EXPECT_EQ(length, 128u);
    }
    EXPECT_EQ(CountCalls("SKF_RSASignData"), 4);  // signed both times: a size query and a signature each

    // A null buffer is a capacity of 0.
    std::uint32_t length = 4096;
    // The length says 4096, which would be plenty, so it is the null buffer that makes the call
    // fail. The needed 128 still comes back.
    EXPECT_FALSE(RawSignData(session, reinterpret_cast<const unsigned char*>("abc"), 3, nullptr, &length));
    EXPECT_EQ(length, 128u);

    Bytes signature;
    EXPECT_TRUE(Sign("abc", &signature, 128));
    EXPECT_EQ(DriverVerifiesRsa("RSA1", "abc", signature), skf::SAR_OK);
}

// Both containers hold an RSA key and NOCERT is created first, yet it is passed over for want of a
// signing certificate. Verifying against both keys shows which one signed.
TEST_F(SoftKeySigning, TheFirstContainerWithASigningCertificateSigns) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "NOCERT", KeyType::Rsa, /*signCert=*/false));
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "WITHCERT", KeyType::Rsa));
    ASSERT_TRUE(Login("123456"));
    Bytes signature;
    ASSERT_TRUE(Sign("abc", &signature));
    EXPECT_EQ(DriverVerifiesRsa("WITHCERT", "abc", signature), skf::SAR_OK);
    EXPECT_NE(DriverVerifiesRsa("NOCERT", "abc", signature), skf::SAR_OK);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(SoftKeySigning, AKeyWithOnlyAnEmptyContainerFailsAndEndsDisconnected) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "EMPTY", KeyType::Empty));
    ASSERT_TRUE(Login("123456"));
    control().ClearCallLog();
    Bytes signature;
    std::uint32_t length = 0;
    EXPECT_FALSE(Sign("abc", &signature, 1024, &length));
    // Sign hands the capacity in as the length, so 1024 here means that RawSignData did not touch
    // it, unlike the too small capacity above, where the needed size comes back.
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
    // The failure comes after the device was connected, so the failing path has to disconnect too
    // and clear the operator's handles.
    EXPECT_EQ(CountCalls("SKF_DisConnectDev"), 1);
    EXPECT_EQ(Op().DeviceHandle(), nullptr);
    EXPECT_EQ(Op().ApplicationHandle(), nullptr);
}

TEST_F(SoftKeySigning, TheOperatorIsUsableAfterwardsAndEverySigningConnectsAnew) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa));
    ASSERT_TRUE(Login("123456"));
    control().ClearCallLog();
    Bytes signature;
    ASSERT_TRUE(Sign("one", &signature));
    // No second login is made: the session's verified PIN also serves the new connection that this
    // signing opens.
    ASSERT_TRUE(Sign("two", &signature));
    EXPECT_EQ(CountCalls("SKF_ConnectDev"), 2);
    EXPECT_EQ(CountCalls("SKF_DisConnectDev"), 2);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
    // Disconnecting drops the connection but not the list of devices, so the operator still knows
    // the key.
    EXPECT_EQ(Op().KeptDeviceList().Names(), std::vector<std::string>{"KEY1"});
    EXPECT_EQ(Op().IsExist(), 0);
}

TEST_F(SoftKeySigning, AKeyThatSignsWithoutLoginNeedsNoPin) {
    ASSERT_TRUE(builder().Device("KEY1", "HT0000000001"));
    // The device and application are built by hand in place of StandardKey, so that signing can be
    // set to need no login.
    ASSERT_TRUE(builder().App("KEY1", "APP1", "123456", 6, "", /*signNeedsLogin=*/false));
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "SM2A", KeyType::Sm2));
    control().ClearCallLog();
    Bytes signature;
    ASSERT_TRUE(Sign("no login", &signature));
    EXPECT_EQ(DriverVerifiesSm2("SM2A", "no login", signature), skf::SAR_OK);
    // Signing must not try a PIN of its own accord when the key asks for none.
    EXPECT_EQ(CountCalls("SKF_VerifyPIN"), 0);
}

// The driver variant without SKF_DigestInit.
class SoftKeySigningWithoutDigestInit : public SoftKeySigning {
protected:
    // Only the driver changes; the keys and helpers stay the same. DriverVerifiesSm2 is of no use
    // on this variant, as it calls SKF_DigestInit itself.
    std::string Variant() const override { return "softskf_no_digestinit"; }
};

// SM2 signs a digest that the driver computes, so without that entry the signing must fail, and
// still close the handles it had opened by then.
TEST_F(SoftKeySigningWithoutDigestInit, Sm2FailsAndClosesEverything) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "SM2A", KeyType::Sm2));
    ASSERT_TRUE(Login("123456"));
    Bytes signature;
    EXPECT_FALSE(Sign("abc", &signature));
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

// RSA signs the data as given, with no digest, so the missing entry does not matter.
TEST_F(SoftKeySigningWithoutDigestInit, RsaStillSigns) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa));
    ASSERT_TRUE(Login("123456"));
    Bytes signature;
    ASSERT_TRUE(Sign("abc", &signature));
    EXPECT_EQ(DriverVerifiesRsa("RSA1", "abc", signature), skf::SAR_OK);
}

}  // namespace
}  // namespace pj::signing
