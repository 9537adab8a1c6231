// Contexts, the container enumeration with the length conventions of CryptoAPI, and the
// certificate of a container's signature key.
#include <cstring>
#include <vector>

#include "SoftHuadaCspFixture.h"
#include "support/Environment.h"

namespace pj::testing {
namespace {

TEST_F(SoftHuadaCspTest, TheProviderIsRegisteredUnderTheFileKeysProviderName) {
    std::string file = image_.substr(image_.find_last_of("/\\") + 1);
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(file == "libsoftcsp.so" || file == "softcsp.dll") << image_;
    const CryptProv prov = Acquire();
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    char name[128] = {};
    std::uint32_t length = sizeof(name);
    ASSERT_TRUE(CryptGetProvParam(prov, PP_NAME, reinterpret_cast<unsigned char*>(name), &length, 0));
    EXPECT_STREQ(name, token::kHuadaProviderName);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

// One step of a walk through the containers: the call and what it answers.
struct EnumStep {
    std::uint32_t flags;
    bool buffer;             // false: a size query
    std::uint32_t capacity;  // with a buffer
    bool ok;
    std::uint32_t error;
    std::uint32_t length;    // stored in the length
    const char* name;        // delivered
};

const EnumStep kWalk[] = {
    {CRYPT_FIRST, false, 4, true, 0, 9, nullptr},                // longest name "SIGN2048" + NUL
    {CRYPT_FIRST, true, 3, false, ERROR_MORE_DATA, 6, nullptr},  // "EMPTY" needs 6
    {CRYPT_NEXT, true, 6, true, 0, 6, "EMPTY"},                   // the short buffer did not move on
    {CRYPT_NEXT, true, 1024, true, 0, 5, "SIGN"},
    {0, true, 1024, true, 0, 7, "NOCERT"},                        // no flag walks on too
    {CRYPT_NEXT, true, 1024, true, 0, 9, "SIGN2048"},
    {CRYPT_NEXT, true, 1024, false, ERROR_NO_MORE_ITEMS, 1024, nullptr},
    {CRYPT_NEXT, false, 0, false, ERROR_NO_MORE_ITEMS, 0, nullptr},
    {CRYPT_FIRST, true, 1024, true, 0, 6, "EMPTY"},               // back to the start
};

TEST_F(SoftHuadaCspTest, EnumerationFollowsTheLengthConventions) {
    const CryptProv prov = Acquire();
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    int index = 0;
    for (const EnumStep& step : kWalk) {
        SCOPED_TRACE("step " + std::to_string(index++));
        std::vector<unsigned char> buffer(step.buffer ? step.capacity : 0, 0xCC);
        std::uint32_t length = step.buffer ? step.capacity : 0;
        const bool ok = CryptGetProvParam(prov, PP_ENUMCONTAINERS, step.buffer ? buffer.data() : nullptr, &length,
                                          step.flags);
        ASSERT_EQ(ok, step.ok);
        if (!ok) {
            EXPECT_EQ(CryptLastError(), step.error);
        }
        if (step.ok || step.error == ERROR_MORE_DATA) {
            EXPECT_EQ(length, step.length);
        }
        if (step.name != nullptr) {
            EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), step.name);
            // Nothing past the name and its NUL was touched.
            for (std::size_t i = std::strlen(step.name) + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC);
        }
        if (step.error == ERROR_MORE_DATA) {
            for (unsigned char byte : buffer) ASSERT_EQ(byte, 0xCC);
        }
    }
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(SoftHuadaCspTest, AKeyWithoutContainersEndsTheWalkAtOnce) {
    StoreBuilder bare(FreshDir(std::string(PJ_TEST_PROGRAM) + "_bare"));
    ASSERT_TRUE(bare.FileKey(0, "HD0000000009", kUserPin));
    ASSERT_EQ(csp_->SetStore(bare.root().c_str()), 0);
    const CryptProv prov = Acquire();
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    std::uint32_t length = 4;
    EXPECT_FALSE(CryptGetProvParam(prov, PP_ENUMCONTAINERS, nullptr, &length, CRYPT_FIRST));
    EXPECT_EQ(CryptLastError(), ERROR_NO_MORE_ITEMS);
    CryptKey key = 0;
    EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
    EXPECT_EQ(CryptLastError(), NTE_BAD_KEYSET);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(SoftHuadaCspTest, NoKeyInTheStoreFailsTheAcquire) {
    ASSERT_EQ(csp_->SetStore(FreshDir(std::string(PJ_TEST_PROGRAM) + "_nokey").c_str()), 0);
    CryptProv prov = 0;
    EXPECT_FALSE(CryptAcquireContextA(&prov, nullptr, token::kHuadaProviderName, PROV_RSA_FULL, 0));
    EXPECT_EQ(CryptLastError(), kNoSmartCard);
}

struct CertCase {
    const char* container;
    std::uint32_t keySpec;
    std::uint32_t keyError;   // of CryptGetUserKey, 0: a key
    std::uint32_t certError;  // of the size query, 0: the certificate
};

const CertCase kCertCases[] = {
    {"SIGN", AT_SIGNATURE, 0, 0},
    {"SIGN2048", AT_SIGNATURE, 0, 0},
    {"SIGN", AT_KEYEXCHANGE, NTE_NO_KEY, 0},
    {"EMPTY", AT_SIGNATURE, NTE_NO_KEY, 0},
    {"NOCERT", AT_SIGNATURE, 0, kNoSuchCertificate},
};

class Certificates : public SoftHuadaCspTest, public ::testing::WithParamInterface<CertCase> {};

TEST_P(Certificates, AreTheStoredOnesByteForByte) {
    const CertCase& c = GetParam();
    const CryptProv prov = Acquire(c.container);
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    CryptKey key = 0;
    const bool haveKey = CryptGetUserKey(prov, c.keySpec, &key);
    ASSERT_EQ(haveKey, c.keyError == 0);
    if (!haveKey) {
        EXPECT_EQ(CryptLastError(), c.keyError);
    } else {
        std::uint32_t length = 0;
        const bool sized = CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &length, 0);
        ASSERT_EQ(sized, c.certError == 0);
        if (!sized) {
            EXPECT_EQ(CryptLastError(), c.certError);
        } else {
            softkey::Bytes expected;
            ASSERT_TRUE(store_->FileKeyCertificate(0, c.container, expected));
            EXPECT_EQ(length, expected.size());
            softkey::Bytes shortBuffer(length - 1);
            std::uint32_t shortLength = length - 1;
            EXPECT_FALSE(CryptGetKeyParam(key, KP_CERTIFICATE, shortBuffer.data(), &shortLength, 0));
            EXPECT_EQ(CryptLastError(), ERROR_MORE_DATA);
            EXPECT_EQ(shortLength, length);
            softkey::Bytes der(length);
            ASSERT_TRUE(CryptGetKeyParam(key, KP_CERTIFICATE, der.data(), &length, 0));
            EXPECT_EQ(der, expected);
        }
        EXPECT_TRUE(CryptDestroyKey(key));
    }
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

INSTANTIATE_TEST_SUITE_P(Containers, Certificates, ::testing::ValuesIn(kCertCases));

TEST_F(SoftHuadaCspTest, AnUnknownContainerIsNoKeySet) {
    CryptProv prov = 0;
    EXPECT_FALSE(CryptAcquireContextA(&prov, "NOSUCH", token::kHuadaProviderName, PROV_RSA_FULL, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_KEYSET);
}

TEST_F(SoftHuadaCspTest, TheDefaultContainerIsTheFirst) {
    const CryptProv prov = Acquire();
    ASSERT_NE(prov, 0u);
    char name[64] = {};
    std::uint32_t length = sizeof(name);
    ASSERT_TRUE(CryptGetProvParam(prov, PP_CONTAINER, reinterpret_cast<unsigned char*>(name), &length, 0));
    EXPECT_STREQ(name, "EMPTY");
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

// advapi32 loads the provider at each acquire and frees it at the last release: a thousand
// contexts one after another, with nothing else holding the provider, must all be served.
TEST_F(SoftHuadaCspTest, ContextsOneAfterAnotherAreServed) {
    SetEnvironment("SOFTKEY_STORE_SOFTCSP", store_->root().c_str());
    csp_.reset();
    int served = 0;
    for (int i = 0; i < 1000; ++i) {
        const CryptProv prov = Acquire("SIGN");
        if (prov == 0) break;
        CryptKey key = 0;
        if (CryptGetUserKey(prov, AT_SIGNATURE, &key) && CryptDestroyKey(key)) ++served;
        CryptReleaseContext(prov, 0);
    }
    EXPECT_EQ(served, 1000) << std::hex << CryptLastError();
    SetEnvironment("SOFTKEY_STORE_SOFTCSP", nullptr);
    csp_ = std::make_unique<SoftDriver>(BuiltDriverPath(kSoftCsp));
}

}  // namespace
}  // namespace pj::testing
