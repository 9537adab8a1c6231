// The signature PIN against the key's retry counter, signing refused without it, signatures and
// their verification with an imported public key blob, and the blob's layout.
#include <string>

#include "SoftHuadaCspFixture.h"
#include "platform/Platform.h"

namespace pj::testing {
namespace {

struct PinStep {
    const char* pin;
    bool ok;
    std::uint32_t error;
    std::uint32_t triesLeft;
};

// Three tries: a wrong PIN spends one, a right one gives them back, the third wrong one locks,
// and a locked key refuses the right PIN too. An empty or over-long PIN costs nothing.
const PinStep kPinSteps[] = {
    {"000000", false, kWrongChv, 2},
    {kUserPin, true, 0, 3},
    {"", false, kInvalidChv, 3},
    {"00000000000000000000000000000000000000000000000000000000000000001", false, kInvalidChv, 3},
    {"111111", false, kWrongChv, 2},
    {"222222", false, kWrongChv, 1},
    {"333333", false, kChvBlocked, 0},
    {kUserPin, false, kChvBlocked, 0},
};

TEST_F(SoftHuadaCspTest, SignaturePinCountsTriesAndLocks) {
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    int index = 0;
    for (const PinStep& step : kPinSteps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        EXPECT_EQ(GivePin(prov, step.pin), step.ok);
        if (!step.ok) {
            EXPECT_EQ(CryptLastError(), step.error);
        }
        EXPECT_EQ(TriesLeft(), step.triesLeft);
    }
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(SoftHuadaCspTest, NoPinReachesTheCallLog) {
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    EXPECT_FALSE(GivePin(prov, "987654"));
    EXPECT_TRUE(GivePin(prov, kUserPin));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    const std::string log = CallLog();
    EXPECT_NE(log.find("CPSetProvParam(prov=ctx"), std::string::npos) << log;
    EXPECT_NE(log.find("param=0x21, data=***, flags=0x0) = 0x8010006B"), std::string::npos) << log;
    EXPECT_EQ(log.find("987654"), std::string::npos);
    EXPECT_EQ(log.find(kUserPin), std::string::npos);
}

// Signing needs the PIN accepted on the very context that signs; a size query does not.
struct SignCase {
    const char* label;
    const char* pin;  // given first, or null
    bool sizeOk;
    bool signOk;
    std::uint32_t error;
};

const SignCase kSignCases[] = {
    {"no_pin", nullptr, true, false, kNotAuthenticated},
    {"wrong_pin", "000000", true, false, kNotAuthenticated},
    {"right_pin", kUserPin, true, true, 0},
};

class SigningPin : public SoftHuadaCspTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SigningPin, DecidesWhetherTheContextSigns) {
    const SignCase& c = GetParam();
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    if (c.pin != nullptr) GivePin(prov, c.pin);
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const unsigned char*>("data"), 4, 0));
    std::uint32_t size = 0;
    EXPECT_EQ(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, nullptr, &size), c.sizeOk);
    EXPECT_EQ(size, 128u);
    softkey::Bytes signature(size, 0xCC);
    const bool signedIt = CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size);
    EXPECT_EQ(signedIt, c.signOk);
    if (!c.signOk) {
        EXPECT_EQ(CryptLastError(), c.error);
        EXPECT_EQ(signature, softkey::Bytes(128, 0xCC));
    }
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    // The PIN of one context is not another's.
    if (c.signOk) {
        const CryptProv other = Acquire("SIGN");
        ASSERT_NE(other, 0u);
        std::uint32_t error = 0;
        EXPECT_TRUE(SignData(other, "data", &error).empty());
        EXPECT_EQ(error, kNotAuthenticated);
        EXPECT_TRUE(CryptReleaseContext(other, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Pins, SigningPin, ::testing::ValuesIn(kSignCases),
                         [](const ::testing::TestParamInfo<SignCase>& info) { return info.param.label; });

struct KeySize {
    const char* container;
    std::uint32_t bytes;
};

class Signatures : public SoftHuadaCspTest, public ::testing::WithParamInterface<KeySize> {};

TEST_P(Signatures, VerifyWithTheExportedBlobAndNotWhenChanged) {
    const KeySize& k = GetParam();
    const std::string data = "the data a seal signs, 0123456789";
    const CryptProv prov = Acquire(k.container);
    ASSERT_NE(prov, 0u);
    ASSERT_TRUE(GivePin(prov, kUserPin));
    const softkey::Bytes signature = SignData(prov, data);
    ASSERT_EQ(signature.size(), k.bytes) << std::hex << CryptLastError();
    const softkey::Bytes blob = ExportSigningBlob(prov);
    ASSERT_EQ(blob.size(), 20u + k.bytes);

    std::uint32_t error = 0;
    EXPECT_TRUE(VerifyData(prov, blob, data, signature, &error)) << std::hex << error;
    // The same signature again gives the same bytes (PKCS#1 v1.5 is deterministic).
    EXPECT_EQ(SignData(prov, data), signature);

    softkey::Bytes changed = signature;
    changed[k.bytes / 2] ^= 0x01;
    EXPECT_FALSE(VerifyData(prov, blob, data, changed, &error));
    EXPECT_EQ(error, NTE_BAD_SIGNATURE);
    EXPECT_FALSE(VerifyData(prov, blob, data + ".", signature, &error));
    EXPECT_EQ(error, NTE_BAD_SIGNATURE);
    softkey::Bytes shortened(signature.begin(), signature.end() - 1);
    EXPECT_FALSE(VerifyData(prov, blob, data, shortened, &error));
    EXPECT_EQ(error, NTE_BAD_SIGNATURE);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

INSTANTIATE_TEST_SUITE_P(Keys, Signatures, ::testing::Values(KeySize{"SIGN", 128}, KeySize{"SIGN2048", 256}));

TEST_F(SoftHuadaCspTest, AnotherKeysSignatureIsRefused) {
    const std::string data = "data";
    const CryptProv first = Acquire("SIGN");
    const CryptProv second = Acquire("SIGN2048");
    ASSERT_TRUE(first != 0 && second != 0);
    ASSERT_TRUE(GivePin(second, kUserPin));
    const softkey::Bytes foreign = SignData(second, data);
    ASSERT_EQ(foreign.size(), 256u);
    std::uint32_t error = 0;
    EXPECT_FALSE(VerifyData(first, ExportSigningBlob(first), data, foreign, &error));
    EXPECT_EQ(error, NTE_BAD_SIGNATURE);
    EXPECT_TRUE(CryptReleaseContext(first, 0));
    EXPECT_TRUE(CryptReleaseContext(second, 0));
}

// The hash the provider signs is MD5 of the data, the value asked for ends it.
TEST_F(SoftHuadaCspTest, HashesAreMd5) {
    const CryptProv prov = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    CryptHash hash = 0;
    EXPECT_FALSE(CryptCreateHash(prov, CALG_SHA1, 0, 0, &hash));
    EXPECT_EQ(CryptLastError(), NTE_BAD_ALGID);
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const unsigned char*>("470295"), 6, 0));
    unsigned char value[16] = {};
    std::uint32_t length = sizeof(value);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    unsigned char expected[16] = {};
    int step = 0;
    ASSERT_EQ(platform::Md5Digest("470295", 6, expected, &step), 0u);
    EXPECT_EQ(softkey::Bytes(value, value + 16), softkey::Bytes(expected, expected + 16));
    EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_HASH_STATE);
    EXPECT_TRUE(CryptDestroyHash(hash));
    // A verification context holds no key and cannot take a PIN.
    CryptKey key = 0;
    EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
    EXPECT_EQ(CryptLastError(), NTE_BAD_KEYSET);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(SoftHuadaCspTest, TheBlobHasCryptoApisLayout) {
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    const softkey::Bytes blob = ExportSigningBlob(prov);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    ASSERT_EQ(blob.size(), 148u);
    const softkey::Bytes header(blob.begin(), blob.begin() + 20);
    const softkey::Bytes expectedHeader = {0x06, 0x02, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00,  // PUBLICKEYBLOB, CALG_RSA_SIGN
                                           'R',  'S',  'A',  '1',  0x00, 0x04, 0x00, 0x00,  // 1024 bits
                                           0x01, 0x00, 0x01, 0x00};                          // 65537
    EXPECT_EQ(header, expectedHeader);
    softkey::Bytes n, e;
    ASSERT_TRUE(store_->FileKeyPublicKey(0, "SIGN", n, e));
    ASSERT_EQ(n.size(), 128u);
    EXPECT_EQ(softkey::Bytes(blob.rbegin(), blob.rbegin() + 128), n);  // the modulus, least significant first
}

struct BadBlob {
    const char* label;
    std::size_t offset;  // a byte changed, or the length cut to it when cut is set
    unsigned char value;
    bool cut;
    std::uint32_t error;
};

const BadBlob kBadBlobs[] = {
    {"private_key_type", 0, 0x07, false, NTE_BAD_TYPE},
    {"version_3", 1, 0x03, false, NTE_BAD_VER},
    {"not_rsa", 5, 0x66, false, NTE_BAD_ALGID},
    {"magic_rsa2", 11, '2', false, NTE_BAD_DATA},
    {"odd_bit_length", 12, 0x04, false, NTE_BAD_DATA},
    {"even_exponent", 16, 0x00, false, NTE_BAD_DATA},
    {"even_modulus", 20, 0x00, false, NTE_BAD_DATA},
    {"modulus_cut", 147, 0, true, NTE_BAD_DATA},
    {"header_cut", 12, 0, true, NTE_BAD_DATA},
};

class MalformedBlobs : public SoftHuadaCspTest, public ::testing::WithParamInterface<BadBlob> {};

TEST_P(MalformedBlobs, FailAtTheImport) {
    const BadBlob& c = GetParam();
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    softkey::Bytes blob = ExportSigningBlob(prov);
    ASSERT_EQ(blob.size(), 148u);
    if (c.cut) {
        blob.resize(c.offset);
    } else {
        blob[c.offset] = c.value;
    }
    CryptKey key = 0;
    EXPECT_FALSE(CryptImportKey(prov, blob.data(), static_cast<std::uint32_t>(blob.size()), 0, 0, &key));
    EXPECT_EQ(CryptLastError(), c.error) << std::hex << CryptLastError();
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedBlobs, ::testing::ValuesIn(kBadBlobs),
                         [](const ::testing::TestParamInfo<BadBlob>& info) { return info.param.label; });

// The control interface: an injected failure answers through CryptoAPI with its code, and the
// call log names the calls with their handles.
TEST_F(SoftHuadaCspTest, InjectedFailuresArriveAsTheLastError) {
    ASSERT_EQ(csp_->FailCall("CPSignHash", 2, 0x80090020u), 0);
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    ASSERT_TRUE(GivePin(prov, kUserPin));
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    std::uint32_t size = 0;
    EXPECT_TRUE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, nullptr, &size));
    softkey::Bytes signature(size);
    EXPECT_FALSE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size));
    EXPECT_EQ(CryptLastError(), 0x80090020u);
    EXPECT_TRUE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size));
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    const std::string log = CallLog();
    EXPECT_NE(log.find("CPSignHash(prov=ctx"), std::string::npos) << log;
    EXPECT_NE(log.find(") = 0x80090020 injected"), std::string::npos) << log;
    EXPECT_NE(log.find("CPReleaseContext(prov=ctx"), std::string::npos) << log;
}

// The hostile mode garble: the signature is the honest one with its last byte flipped, and no
// longer verifies; the size query before it is answered as usual.
TEST_F(SoftHuadaCspTest, AGarbledSignatureIsTheHonestOneWithItsLastByteFlipped) {
    const std::string data = "data";
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    ASSERT_TRUE(GivePin(prov, kUserPin));
    const softkey::Bytes honest = SignData(prov, data);
    ASSERT_EQ(honest.size(), 128u);
    ASSERT_EQ(csp_->HostileCall("CPSignHash", 0, 5), 0);
    const softkey::Bytes garbled = SignData(prov, data);
    ASSERT_EQ(garbled.size(), honest.size());
    softkey::Bytes expected = honest;
    expected.back() ^= 0xFF;
    EXPECT_EQ(garbled, expected);
    std::uint32_t error = 0;
    EXPECT_FALSE(VerifyData(prov, ExportSigningBlob(prov), data, garbled, &error));
    EXPECT_EQ(error, NTE_BAD_SIGNATURE);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    const std::string log = CallLog();
    // Only the signature is garbled: the size query before it is not.
    const std::string garbledLine = "signature=buf, len=128) = 0x00000000 injected";
    const std::size_t at = log.find(garbledLine);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(" injected"), log.find(garbledLine) + garbledLine.size() - 9) << log;
    EXPECT_EQ(log.find(" injected", at + garbledLine.size()), std::string::npos) << log;
}

TEST_F(SoftHuadaCspTest, OutstandingHandlesAreCounted) {
    const CryptProv prov = Acquire("SIGN");
    ASSERT_NE(prov, 0u);
    CryptKey key = 0;
    ASSERT_TRUE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    EXPECT_EQ(csp_->OpenHandleCount(), handlesAtStart_ + 3);
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_EQ(csp_->OpenHandleCount(), handlesAtStart_ + 1);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

}  // namespace
}  // namespace pj::testing
