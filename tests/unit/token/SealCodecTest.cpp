// The binding to the seal picture codec, loaded by name as the operators load it. Natively this
// program runs twice: with the build's codec, and with one that lacks its decoding entry
// (PJ_EXPECT_CODEC says which).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/GifBuilder.h"
#include "token/SealCodec.h"

namespace pj::token {
namespace {

// Without the variable the full codec is assumed, so a plain run executes the round trip and skips
// the missing-entry test.
std::string Expected() {
    const char* value = std::getenv("PJ_EXPECT_CODEC");
    return value != nullptr ? value : "full";
}

TEST(SealCodec, SizeQueryThenConversionAndBack) {
    if (Expected() != "full") GTEST_SKIP() << "codec without its decoding entry";
    SealCodec codec;
    ASSERT_TRUE(codec.Loaded());
    const std::vector<unsigned char> gif = pj::testing::MakeGif(30, 20);
    std::uint32_t storedLength = 0;
    // With a null output buffer the call only reports the length needed, which then sizes the
    // buffer for the second call.
    ASSERT_EQ(codec.GifToStr(gif.data(), static_cast<std::uint32_t>(gif.size()), nullptr, &storedLength), 0);
    std::vector<unsigned char> stored(storedLength);
    ASSERT_EQ(codec.GifToStr(gif.data(), static_cast<std::uint32_t>(gif.size()), stored.data(), &storedLength), 0);
    EXPECT_NE(std::string(stored.begin(), stored.begin() + 3), "GIF");
    // The length argument works both ways: it goes in as the buffer's capacity, here with 64 bytes
    // to spare, and comes back as the number of bytes written. The resize is needed before
    // comparing with the original.
    std::vector<unsigned char> back(gif.size() + 64, 0);
    std::uint32_t backLength = static_cast<std::uint32_t>(back.size());
    ASSERT_EQ(codec.StrToGif(stored.data(), storedLength, back.data(), &backLength), 0);
    back.resize(backLength);
    EXPECT_EQ(back, gif);
}

TEST(SealCodec, AMissingEntryFailsWithOneAndCallsNothing) {
    if (Expected() != "gif-to-str-only") GTEST_SKIP() << "the build's full codec";
    SealCodec codec;
    ASSERT_TRUE(codec.Loaded());
    const std::vector<unsigned char> gif = pj::testing::MakeGif(8, 8);
    std::uint32_t length = 0;
    // The entry that does exist must still work, so one missing entry does not disable the whole
    // binding.
    EXPECT_EQ(codec.GifToStr(gif.data(), static_cast<std::uint32_t>(gif.size()), nullptr, &length), 0);
    EXPECT_EQ(length, gif.size());
    std::vector<unsigned char> out(16, 0xEE);
    // The odd length and the 0xEE fill are markers: if both survive, the failing call wrote to
    // neither output.
    std::uint32_t outLength = 777;
    EXPECT_EQ(codec.StrToGif(gif.data(), static_cast<std::uint32_t>(gif.size()), out.data(), &outLength), 1);
    EXPECT_EQ(outLength, 777u);
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
}  // namespace pj::token
