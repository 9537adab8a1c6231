// MD5 through the default provider, on both builds: the built-in provider natively, advapi32's
// own under Wine. The same expectations hold for both, which is the point.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/cryptoapi/CryptoApi.h"
#include "platform/Platform.h"

namespace pj::testing {
namespace {

using namespace pj::platform::cryptoapi;

// Runs MD5 through the default provider in two ways against one table of known digests: in a
// single call of Md5Digest, and through the separate context, hash, data and value calls. The
// DefaultProvider fixture then holds a hash that has been fed but not yet read, for the tests on
// sizes, short buffers and the moment a hash ends. Handles are given back in reverse order, the
// hash before its context. Digests are compared as upper-case hex text, two digits to a byte.
std::string Hex(const unsigned char* data, std::size_t size) {
    std::string text;
    // Room for two digits and the terminating zero that snprintf adds.
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof(two), "%02X", data[i]);
        text += two;
    }
    return text;
}

struct Md5Case {
    const char* input;
    // Must be written in upper case, since Hex prints with %02X and the texts are compared
    // exactly.
    const char* digest;
};

const Md5Case kMd5Cases[] = {
    {"470295", "160099D615E91B9FA4C8E74DCF5507A8"},
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
};

class Md5Table : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Table, Md5DigestGivesTheKnownValue) {
    const Md5Case& c = GetParam();
    unsigned char digest[16] = {};
    // Serves only the failure message, where it tells which step went wrong.
    int step = 0;
    ASSERT_EQ(platform::Md5Digest(c.input, std::string(c.input).size(), digest, &step), 0u) << "step " << step;
    EXPECT_EQ(Hex(digest, 16), c.digest);
}

TEST_P(Md5Table, TheCallsGiveTheKnownValueInPieces) {
    const Md5Case& c = GetParam();
    const std::string input = c.input;
    CryptProv prov = 0;
    // An assert, as the calls below have no use for a handle of 0. Null container and null
    // provider name with CRYPT_VERIFYCONTEXT ask for the default provider without any stored key.
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        << std::hex << CryptLastError();
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    // Rounds down, so "abc" goes in as one byte and then two, and "470295" as three and three. The
    // digest must not depend on where the data was cut. An input without bytes makes both calls
    // zero long, and they must succeed all the same.
    const std::size_t half = input.size() / 2;
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const unsigned char*>(input.data()),
                              static_cast<std::uint32_t>(half), 0));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const unsigned char*>(input.data()) + half,
                              static_cast<std::uint32_t>(input.size() - half), 0));
    unsigned char value[16] = {};
    // Goes in as the room available and comes back as the digest's length, which is checked before
    // it is used to print the value.
    std::uint32_t length = sizeof(value);
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(Hex(value, length), c.digest);
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

INSTANTIATE_TEST_SUITE_P(Known, Md5Table, ::testing::ValuesIn(kMd5Cases));

class DefaultProvider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CryptAcquireContextA(&prov_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        ASSERT_TRUE(CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash_));
        // An array of characters and not a string literal, whose sizeof would count the
        // terminating zero: 7 bytes would go in instead of 6, and the digest would no longer be
        // the one in the table.
        const unsigned char data[] = {'4', '7', '0', '2', '9', '5'};
        ASSERT_TRUE(CryptHashData(hash_, data, sizeof(data), 0));
    }
    // Runs even when SetUp stopped at a failed assert, so each handle is released only if it was
    // obtained. The hash goes first because it was made in the context.
    void TearDown() override {
        if (hash_ != 0) {
            EXPECT_TRUE(CryptDestroyHash(hash_));
        }
        if (prov_ != 0) {
            EXPECT_TRUE(CryptReleaseContext(prov_, 0));
        }
    }
    CryptProv prov_ = 0;
    CryptHash hash_ = 0;
};

TEST_F(DefaultProvider, HashSizeAndAlgorithmAreFourByteValues) {
    std::uint32_t size = 0;
    std::uint32_t length = sizeof(size);
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_HASHSIZE, reinterpret_cast<unsigned char*>(&size), &length, 0));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(length, 4u);
    std::uint32_t algorithm = 0;
    // Set again before the second query, as length is both input and output.
    length = sizeof(algorithm);
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_ALGID, reinterpret_cast<unsigned char*>(&algorithm), &length, 0));
    EXPECT_EQ(algorithm, CALG_MD5);
}

TEST_F(DefaultProvider, ValueLengthFollowsTheSizeQueryConventions) {
    std::uint32_t length = 0;
    // With no buffer the call is a size query: it succeeds and reports the length needed.
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_HASHVAL, nullptr, &length, 0));
    EXPECT_EQ(length, 16u);

    unsigned char shortBuffer[8] = {};
    length = sizeof(shortBuffer);
    // A buffer that is too small is a failure, unlike the query without one, but it reports the
    // same length, 16 for the 8 offered.
    EXPECT_FALSE(CryptGetHashParam(hash_, HP_HASHVAL, shortBuffer, &length, 0));
    EXPECT_EQ(CryptLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 16u);

    unsigned char value[16] = {};
    length = sizeof(value);
    // Neither the size query nor the failed read may spoil the value; a caller can still come back
    // with a large enough buffer.
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(Hex(value, 16), "160099D615E91B9FA4C8E74DCF5507A8");
}

// Asking for the value in any way, a size query included, ends the hash (as advapi32's providers
// do); the value can be read again.
TEST_F(DefaultProvider, TheValueEndsTheHash) {
    std::uint32_t length = 0;
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_HASHVAL, nullptr, &length, 0));
    unsigned char value[16] = {};
    length = sizeof(value);
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_HASHVAL, value, &length, 0));
    const unsigned char more[] = {'x'};
    // The value has been read, so further data can no longer count and is refused by an error
    // about the hash's state, not about its handle.
    EXPECT_FALSE(CryptHashData(hash_, more, sizeof(more), 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_HASH_STATE);
    unsigned char again[16] = {};
    length = sizeof(again);
    // Read once more after the refused data, to show that the refusal left the value as it was.
    ASSERT_TRUE(CryptGetHashParam(hash_, HP_HASHVAL, again, &length, 0));
    EXPECT_EQ(Hex(again, 16), Hex(value, 16));
}

TEST(DefaultProviderContexts, AnUnknownHashAlgorithmIsRefused) {
    CryptProv prov = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    CryptHash hash = 0;
    // A refused create leaves no hash behind, so the context is all there is to release.
    EXPECT_FALSE(CryptCreateHash(prov, 0x8FFF, 0, 0, &hash));
    EXPECT_EQ(CryptLastError(), NTE_BAD_ALGID);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

}  // namespace
}  // namespace pj::testing
