// The raw signing sequence over a fake driver table: container choice, both algorithms, the
// PIN step, the closing on every exit, lengths a driver must not be believed about, and an SM2
// key's e signed as the caller gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FakeSkfDriver.h"
#include "skf/GMKeySign.h"

namespace pj::skf {
namespace {

namespace fake = pj::testing::fake;

using fake::Bytes;
using fake::FakeContainer;
using fake::Key;

struct Signing : ::testing::Test {
    skf::SkfFunctionTable table = fake::Table();
    skf::DEVHANDLE device = nullptr;
    skf::HAPPLICATION application = nullptr;
    skf::NameList keptDevices;
    fake::FakeVerifier verifier;
    int disconnectedMarks = 0;
    unsigned char signature[kSignatureCapacity] = {};
    std::uint32_t signatureLength = kSignatureCapacity;
    const std::string message = "data the caller wants signed";

    void SetUp() override { fake::ResetKey(); }

    FakeContainer& AddContainer(const std::string& name, ULONG type = skf::CONTAINER_TYPE_RSA) {
        FakeContainer c;
        c.name = name;
        c.type = type;
        Key().containers.push_back(c);
        return Key().containers.back();
    }
    bool Sign(const char* pin = nullptr) {
        SignSequence sequence(SigningDevice{table, device, application, keptDevices, [this] { ++disconnectedMarks; }},
                              verifier);
        return sequence.SignMessage(reinterpret_cast<const unsigned char*>(message.data()),
                                    static_cast<std::uint32_t>(message.size()), pin, signature, &signatureLength);
    }
    bool SignDigest(const Bytes& e, const char* pin = nullptr) {
        SignSequence sequence(SigningDevice{table, device, application, keptDevices, [this] { ++disconnectedMarks; }},
                              verifier);
        return sequence.SignSm2Digest(e.data(), static_cast<std::uint32_t>(e.size()), pin, signature, &signatureLength);
    }
    Bytes Signature() const { return Bytes(signature, signature + signatureLength); }
    // After any signing that connected: nothing left open, both handles clear.
    void ExpectClosed() const {
        EXPECT_FALSE(Key().connected);
        EXPECT_FALSE(Key().applicationOpen);
        EXPECT_EQ(Key().openContainers, 0);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(application, nullptr);
        EXPECT_EQ(disconnectedMarks, 1);
    }
};

TEST_F(Signing, RsaReturnsTheDriversSignatureOfTheDataUnchanged) {
    FakeContainer& c = AddContainer("RSA");
    c.rsaSignature.assign(256, 0);
    // Every byte differs from the others, so a reversed or shifted signature would show, which the
    // default fill of equal bytes would hide.
    for (std::size_t i = 0; i < 256; ++i) c.rsaSignature[i] = static_cast<unsigned char>(i);
    const Bytes expected = c.rsaSignature;
    ASSERT_TRUE(Sign());
    EXPECT_EQ(Signature(), expected);
    // The message itself reaches the driver, not a digest made beforehand.
    EXPECT_EQ(Key().rsaSignedData, Bytes(message.begin(), message.end()));
    EXPECT_EQ(Key().connectedName, "FAKE-DEVICE");
    EXPECT_EQ(Key().Count("SKF_RSASignData"), 2);  // the size, then the signature
    EXPECT_EQ(Key().Count("SKF_DigestInit"), 0);
    ExpectClosed();
}

TEST_F(Signing, Sm2DigestsTheDataWithThePublicKeyAndTheDefaultIdThenSignsTheDigest) {
    FakeContainer& c = AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
    // Starts at 4 to keep the bit length of 256 intact, which the sequence insists on. The values
    // vary by position so that a misplaced byte is noticed; the cast wraps them, as with 100 * 3 =
    // 300, stored as 44.
    for (std::size_t i = 4; i < c.publicKey.size(); ++i) c.publicKey[i] = static_cast<unsigned char>(i * 3);
    const Bytes publicKey = c.publicKey;
    ASSERT_TRUE(Sign());
    EXPECT_EQ(signatureLength, 128u);
    EXPECT_EQ(Signature(), fake::EccSignatureBlob());  // r, then s
    EXPECT_EQ(Key().digestAlgorithm, skf::SGD_SM3);
    EXPECT_EQ(Key().digestDevice, fake::DeviceHandle());
    EXPECT_EQ(Key().digestKey, publicKey);
    EXPECT_EQ(std::string(Key().digestId.begin(), Key().digestId.end()), "1234567812345678");
    EXPECT_EQ(Key().digestedData, Bytes(message.begin(), message.end()));
    // 32 is the fake's default digest length, so this shows that the whole digest was passed on to
    // be signed.
    EXPECT_EQ(Key().eccSignedDigest, fake::DigestValue(32));
    EXPECT_EQ(Key().Count("SKF_RSASignData"), 0);
    ExpectClosed();
}

TEST_F(Signing, AContainerThatCannotSignIsClosedAndTheNextOneSigns) {
    const struct {
        const char* what;
        void (*spoil)(FakeContainer&);
        bool leftOpen;  // never opened, so nothing to close
    } cases[] = {
        {"does not open", [](FakeContainer& c) { c.opens = false; }, true},
        {"no signing certificate", [](FakeContainer& c) { c.hasSignCert = false; }, false},
        {"certificate export fails", [](FakeContainer& c) { c.certExportFails = true; }, false},
        {"type unreadable", [](FakeContainer& c) { c.typeFails = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::ResetKey();
        disconnectedMarks = 0;
        // The container is spoiled before the second is added, because adding may move the vector
        // and leave the reference dangling.
        c.spoil(AddContainer("FIRST"));
        // A fill unlike the default 0x5A, so the signature itself tells which container made it.
        AddContainer("SECOND").rsaSignature.assign(128, 0x77);
        ASSERT_TRUE(Sign());
        EXPECT_EQ(Signature(), Bytes(128, 0x77));
        // The order counts too: the rejected container is closed before the one that signs.
        const std::vector<std::string> closed =
            c.leftOpen ? std::vector<std::string>{"SECOND"} : std::vector<std::string>{"FIRST", "SECOND"};
        EXPECT_EQ(Key().closedContainers, closed);
        ExpectClosed();
    }
}

TEST_F(Signing, AContainerOfAnotherTypeFailsAndLeavesTheDeviceDisconnected) {
    // Neither value is the RSA or the ECC type. Opening, the certificate and the type query all
    // succeed, so the type alone makes the signing fail.
    for (ULONG type : {ULONG{0}, ULONG{3}}) {
        SCOPED_TRACE(type);
        fake::ResetKey();
        disconnectedMarks = 0;
        AddContainer("EMPTY", type);
        signatureLength = 1024;
        EXPECT_FALSE(Sign());
        EXPECT_EQ(signatureLength, 1024u);
        EXPECT_EQ(Key().closedContainers, std::vector<std::string>{"EMPTY"});
        EXPECT_EQ(Key().Count("SKF_DisConnectDev"), 1);
        ExpectClosed();
    }
}

TEST_F(Signing, WithoutDigestInitSm2FailsWhileRsaStillSigns) {
    table.DigestInit = nullptr;
    AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
    EXPECT_FALSE(Sign());
    ExpectClosed();

    // Only the key is reset; the table still lacks DigestInit, which is what shows that RSA does
    // not depend on it.
    fake::ResetKey();
    disconnectedMarks = 0;
    AddContainer("RSA");
    EXPECT_TRUE(Sign());
    EXPECT_EQ(signatureLength, 128u);
    ExpectClosed();
}

TEST_F(Signing, APinIsPresentedAsTheUserPinBeforeAContainerIsOpened) {
    AddContainer("RSA");
    Key().userPin = "246810";
    // Without a PIN the sequence gets as far as SKF_RSASignData, where the fake answers that
    // nobody is logged in.
    EXPECT_FALSE(Sign());  // the key wants a login
    EXPECT_EQ(Key().Count("SKF_VerifyPIN"), 0);
    ExpectClosed();

    fake::ResetKey();
    disconnectedMarks = 0;
    AddContainer("RSA");
    Key().userPin = "246810";
    EXPECT_FALSE(Sign("135790"));
    EXPECT_EQ(Key().Count("SKF_OpenContainer"), 0);  // a refused PIN ends the signing at once
    ExpectClosed();

    fake::ResetKey();
    disconnectedMarks = 0;
    AddContainer("RSA");
    Key().userPin = "246810";
    EXPECT_TRUE(Sign("246810"));
    EXPECT_EQ(Key().pinType, skf::USER_TYPE);
    EXPECT_EQ(Key().presentedPin, "246810");
    const auto pinAt = std::find(Key().calls.begin(), Key().calls.end(), "SKF_VerifyPIN");
    const auto listAt = std::find(Key().calls.begin(), Key().calls.end(), "SKF_EnumContainer");
    const auto openAt = std::find(Key().calls.begin(), Key().calls.end(), "SKF_OpenContainer");
    // Each iterator marks the first call of its name, so the containers are listed, then the PIN
    // is verified, and only then is one opened.
    EXPECT_LT(listAt, pinAt);
    EXPECT_LT(pinAt, openAt);
    ExpectClosed();

    // An empty PIN text is no PIN.
    fake::ResetKey();
    // This key has no user PIN, and the fake would refuse any PIN presented to it, so signing
    // succeeds only if the empty text is never passed on.
    AddContainer("RSA");
    EXPECT_TRUE(Sign(""));
    EXPECT_EQ(Key().Count("SKF_VerifyPIN"), 0);
}

TEST_F(Signing, EveryFailingStepAfterTheConnectionClosesWhatIsOpen) {
    // All of these come after a successful connection. The failure replaces the whole call, so a
    // failed SKF_OpenApplication leaves no application to close, while a failed SKF_RSASignData
    // leaves the application and a container open.
    const char* steps[] = {"SKF_EnumApplication", "SKF_OpenApplication", "SKF_EnumContainer", "SKF_RSASignData"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        fake::ResetKey();
        disconnectedMarks = 0;
        AddContainer("RSA");
        Key().failures[step] = skf::SAR_FAIL;
        signatureLength = 1024;
        EXPECT_FALSE(Sign());
        EXPECT_EQ(signatureLength, 1024u);
        ExpectClosed();
    }
    // These steps are reached only with an ECC container, hence a second loop with its own key.
    const char* sm2Steps[] = {"SKF_ExportPublicKey", "SKF_DigestInit", "SKF_DigestUpdate", "SKF_DigestFinal",
                              "SKF_ECCSignData"};
    for (const char* step : sm2Steps) {
        SCOPED_TRACE(step);
        fake::ResetKey();
        disconnectedMarks = 0;
        AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
        Key().failures[step] = skf::SAR_FAIL;
        EXPECT_FALSE(Sign());
        ExpectClosed();
    }
}

// The enumeration itself succeeds here with a list holding just its final NUL, so the sequence has
// to cope with having no name to try.
TEST_F(Signing, AKeyWithoutContainersFails) {
    EXPECT_FALSE(Sign());
    EXPECT_EQ(Key().Count("SKF_OpenContainer"), 0);
    ExpectClosed();
}

TEST_F(Signing, NoDeviceMeansNothingToClose) {
    const struct {
        const char* what;
        void (*arrange)(skf::SkfFunctionTable&);
    } cases[] = {
        {"no devices listed", [](skf::SkfFunctionTable&) { Key().devices.clear(); }},
        {"enumeration fails", [](skf::SkfFunctionTable&) { Key().failures["SKF_EnumDev"] = skf::SAR_FAIL; }},
        {"connection fails", [](skf::SkfFunctionTable&) { Key().failures["SKF_ConnectDev"] = skf::SAR_FAIL; }},
        {"driver without SKF_EnumDev", [](skf::SkfFunctionTable& t) { t.EnumDev = nullptr; }},
        {"driver without SKF_ConnectDev", [](skf::SkfFunctionTable& t) { t.ConnectDev = nullptr; }},
        {"absurd list size", [](skf::SkfFunctionTable&) { Key().deviceListSizeClaim = 0x7FFFFFFF; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::ResetKey();
        // A case may have nulled an entry, so each one starts from a full table.
        table = fake::Table();
        AddContainer("RSA");
        c.arrange(table);
        EXPECT_FALSE(Sign());
        EXPECT_EQ(Key().Count("SKF_EnumApplication"), 0);
        EXPECT_EQ(Key().Count("SKF_DisConnectDev"), 0);
        // Never reset in this loop, because no case connects and the count has to stay 0
        // throughout.
        EXPECT_EQ(disconnectedMarks, 0);
    }
}

TEST_F(Signing, StaleHandlesAndListsAreReplacedByTheSequencesOwn) {
    // Its address is a handle the fake does not know: any entry that checks its handle would
    // answer SAR_INVALIDHANDLEERR if the sequence went on using it.
    int stale = 0;
    device = &stale;
    application = &stale;
    keptDevices.Adopt(std::vector<char>{'O', 'L', 'D', '\0', '\0'}, 5);
    Key().devices = {"NEW-1", "NEW-2"};
    AddContainer("RSA");
    ASSERT_TRUE(Sign());
    EXPECT_EQ(Key().connectedName, "NEW-1");
    // The whole list is kept, although only its first device is connected.
    EXPECT_EQ(keptDevices.Names(), (std::vector<std::string>{"NEW-1", "NEW-2"}));
    ExpectClosed();
}

TEST_F(Signing, LengthsTheDriverReportsAreNotBelieved) {
    // Each row alters the first container. In the 4096 row the size query exaggerates, but the
    // signing call reports 128, and that is the length the caller must get. The length in a
    // failing row is not compared.
    const struct {
        const char* what;
        void (*arrange)();
        bool signs;
        std::uint32_t length;
    } cases[] = {
        {"a 1024-byte signature fits", [] { Key().containers[0].rsaSignature.assign(1024, 1); }, true, 1024},
        {"a 1025-byte signature does not", [] { Key().containers[0].rsaSignature.assign(1025, 1); }, false, 0},
        {"a generous size query is fine", [] { Key().containers[0].rsaSizeAnswer = 4096; }, true, 128},
        {"an absurd size query is refused", [] { Key().containers[0].rsaSizeAnswer = 0x40000000; }, false, 0},
        {"a size of 0 is refused", [] { Key().containers[0].rsaSignature.clear(); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::ResetKey();
        disconnectedMarks = 0;
        AddContainer("RSA");
        // Must follow AddContainer, since the rows reach for containers[0].
        c.arrange();
        signatureLength = 1024;
        EXPECT_EQ(Sign(), c.signs);
        if (c.signs) {
            EXPECT_EQ(signatureLength, c.length);
        }
        ExpectClosed();
    }
}

TEST_F(Signing, AnExportedPublicKeyLongerThanTheStructureIsCut) {
    // With 0 the fake reports the true 300 bytes; with 5000 it reports far more than it has. The
    // digest must get the same 132 bytes either way.
    for (ULONG claim : {ULONG{0}, ULONG{5000}}) {
        SCOPED_TRACE(claim);
        fake::ResetKey();
        disconnectedMarks = 0;
        FakeContainer& c = AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
        c.publicKey.assign(300, 0);
        for (std::size_t i = 4; i < c.publicKey.size(); ++i) c.publicKey[i] = static_cast<unsigned char>(i);
        c.publicKey[1] = 0x01;  // BitLen 256
        c.publicKeyLengthClaim = claim;
        // Copied before signing as the expected value: the structure's 132 bytes without the 168
        // that follow.
        const Bytes first132(c.publicKey.begin(), c.publicKey.begin() + 132);
        ASSERT_TRUE(Sign());
        EXPECT_EQ(Key().digestKey, first132);
        ExpectClosed();
    }
}

// The whole key structure with a bit length of 256, else nothing is digested or signed: a digest
// over a partly zeroed key gives a signature that never verifies.
TEST_F(Signing, APublicKeyExportThatIsNotTheWholeStructureFailsTheSigning) {
    // Each row breaks one condition: too few bytes, too few reported, or a wrong bit length. The
    // length is little-endian, so 0x02 in the second byte makes 0x0200, which is 512. A claim of 0
    // reports the key's real size.
    const struct {
        const char* what;
        Bytes key;
        ULONG claim;
    } cases[] = {
        {"40 bytes", Bytes(40, 0x99), 0},
        {"131 bytes", [] { Bytes k = fake::SignaturePublicKey(); k.pop_back(); return k; }(), 0},
        {"132 bytes delivered, 131 reported", fake::SignaturePublicKey(), 131},
        {"bit length 0", Bytes(132, 0x00), 0},
        {"bit length 512", [] { Bytes k = fake::SignaturePublicKey(); k[1] = 0x02; return k; }(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::ResetKey();
        disconnectedMarks = 0;
        FakeContainer& container = AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
        container.publicKey = c.key;
        container.publicKeyLengthClaim = c.claim;
        signatureLength = 1024;
        EXPECT_FALSE(Sign());
        EXPECT_EQ(signatureLength, 1024u);
        // The key is rejected before the digest starts, so nothing was hashed with it.
        EXPECT_EQ(Key().Count("SKF_DigestInit"), 0);
        EXPECT_EQ(Key().Count("SKF_ECCSignData"), 0);
        ExpectClosed();
    }
}

TEST_F(Signing, DigestLengthsOutsideReasonAreRefused) {
    // The fake answers success for a digest of 0 bytes, so that refusal has to come from the
    // sequence itself.
    for (ULONG length : {ULONG{0}, ULONG{1025}}) {
        SCOPED_TRACE(length);
        fake::ResetKey();
        disconnectedMarks = 0;
        AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
        Key().digestLength = length;
        EXPECT_FALSE(Sign());
        EXPECT_EQ(Key().Count("SKF_ECCSignData"), 0);
        ExpectClosed();
    }
}

TEST_F(Signing, ADeviceListWithoutTerminatorIsReadNoFurtherThanItsLength) {
    Key().deviceListUnterminated = true;
    Key().deviceListSizeClaim = 24;
    AddContainer("RSA");
    ASSERT_TRUE(Sign());
    // ConnectDev reads the name up to its NUL, and the driver supplied none. Exactly 24 characters
    // means that the list ended the name at the reported length.
    EXPECT_EQ(Key().connectedName, std::string(24, 'D'));
}

TEST_F(Signing, EverySignatureIsCheckedWithTheChosenContainersCertificateBeforeItIsReturned) {
    const struct {
        ULONG type;
        platform::SignatureAlgorithm algorithm;
        std::string userId;
    } cases[] = {
        {skf::CONTAINER_TYPE_RSA, platform::SignatureAlgorithm::RsaPkcs1, ""},
        {skf::CONTAINER_TYPE_ECC, platform::SignatureAlgorithm::Sm2WithSm3, "1234567812345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        fake::ResetKey();
        disconnectedMarks = 0;
        verifier.asked.clear();
        // The first container holds a certificate but cannot tell its type: the second is chosen,
        // and its certificate is the one the signature is checked with.
        FakeContainer& first = AddContainer("FIRST", c.type);
        first.typeFails = true;
        first.certificate = fake::SigningCertificate(0x41);
        AddContainer("SECOND", c.type).certificate = fake::SigningCertificate(0x42);
        ASSERT_TRUE(Sign());
        ASSERT_EQ(verifier.asked.size(), 1u);
        const fake::FakeVerifier::Asked& asked = verifier.asked[0];
        EXPECT_EQ(asked.algorithm, c.algorithm);
        EXPECT_EQ(asked.certificate, fake::SigningCertificate(0x42));
        EXPECT_EQ(asked.data, Bytes(message.begin(), message.end()));
        EXPECT_EQ(asked.signature, Signature());
        EXPECT_EQ(std::string(asked.userId.begin(), asked.userId.end()), c.userId);
        ExpectClosed();
    }
}

TEST_F(Signing, ASignatureThatDoesNotVerifyFailsAndLeavesTheOutputUntouched) {
    verifier.answer = false;
    for (ULONG type : {skf::CONTAINER_TYPE_RSA, skf::CONTAINER_TYPE_ECC}) {
        SCOPED_TRACE(type);
        fake::ResetKey();
        disconnectedMarks = 0;
        verifier.asked.clear();
        AddContainer("KEY", type);
        std::memset(signature, 0xEE, sizeof(signature));
        signatureLength = 1024;
        EXPECT_FALSE(Sign());
        EXPECT_EQ(verifier.asked.size(), 1u);
        EXPECT_EQ(signatureLength, 1024u);
        EXPECT_TRUE(std::all_of(signature, signature + sizeof(signature), [](unsigned char b) { return b == 0xEE; }));
        // The key did sign; only the check refused it.
        EXPECT_EQ(Key().Count(type == skf::CONTAINER_TYPE_RSA ? "SKF_RSASignData" : "SKF_ECCSignData"),
                  type == skf::CONTAINER_TYPE_RSA ? 2 : 1);
        ExpectClosed();
    }
}

// The caller's e goes to SKF_ECCSignData as given: no public key export and no digest steps on
// the driver, and the check is over e itself.
TEST_F(Signing, AnSm2DigestIsSignedAsGivenAndCheckedOverItself) {
    AddContainer("SM2", skf::CONTAINER_TYPE_ECC).certificate = fake::SigningCertificate(0x43);
    Key().userPin = "123456";
    Bytes e(32);
    for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<unsigned char>(0xA0 + i);
    ASSERT_TRUE(SignDigest(e, "123456"));
    EXPECT_EQ(Signature(), fake::EccSignatureBlob());
    EXPECT_EQ(Key().eccSignedDigest, e);
    for (const char* step : {"SKF_ExportPublicKey", "SKF_DigestInit", "SKF_DigestUpdate", "SKF_DigestFinal"}) {
        EXPECT_EQ(Key().Count(step), 0) << step;
    }
    EXPECT_EQ(Key().Count("SKF_VerifyPIN"), 1);
    EXPECT_EQ(Key().Count("SKF_ECCSignData"), 1);
    ASSERT_EQ(verifier.asked.size(), 1u);
    EXPECT_EQ(verifier.asked[0].algorithm, platform::SignatureAlgorithm::Sm2OverDigest);
    EXPECT_EQ(verifier.asked[0].certificate, fake::SigningCertificate(0x43));
    EXPECT_EQ(verifier.asked[0].data, e);
    EXPECT_TRUE(verifier.asked[0].userId.empty());
    ExpectClosed();
}

TEST_F(Signing, AnSm2DigestIsRefusedByAnRsaKeyAndForAnyOtherLength) {
    AddContainer("RSA");
    EXPECT_FALSE(SignDigest(Bytes(32, 0x11)));
    EXPECT_EQ(Key().Count("SKF_RSASignData"), 0);
    EXPECT_EQ(Key().Count("SKF_ECCSignData"), 0);
    ExpectClosed();

    fake::ResetKey();
    AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
    for (std::size_t length : {0u, 20u, 31u, 33u, 64u}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(SignDigest(Bytes(length, 0x22)));
        // Refused before the key is connected.
        EXPECT_EQ(Key().Count("SKF_ConnectDev"), 0);
    }
    // A signature that does not verify over e is not handed out.
    verifier.answer = false;
    signatureLength = kSignatureCapacity;
    EXPECT_FALSE(SignDigest(Bytes(32, 0x33)));
    EXPECT_EQ(Key().Count("SKF_ECCSignData"), 1);
    EXPECT_EQ(signatureLength, kSignatureCapacity);
}

}  // namespace
}  // namespace pj::skf
