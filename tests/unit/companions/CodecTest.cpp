// The seal picture codec stand-in, loaded by path: GIF to stored form and back, the size
// query, and refusal of anything that is not its stored form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CompanionModule.h"
#include "platform/CallingConvention.h"
#include "codec/StoredForm.h"


namespace {

namespace sf = pj::companions::stored_form;
using pj::testing::CompanionModule;
using Bytes = std::vector<unsigned char>;

// Both exports share this shape: 0 means success, anything else a refusal. No capacity is passed
// for out, so the caller must know the size beforehand; gifToStr_ reports it when out is null. The
// calling convention has to match the library's, or the call itself goes wrong.
typedef std::int32_t(PJ_STDCALL* CodecFn)(const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                                            std::uint32_t* outLength);

// Fills output areas before a call, so that a byte written where none belongs shows up as a
// change.
constexpr unsigned char kGuard = 0xCC;
// Preset in length variables; finding it afterwards means the call did not store a length.
constexpr std::uint32_t kLengthSentinel = 0xDEADBEEF;
constexpr std::size_t kSlack = 64;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A complete 1x1 GIF.
Bytes SmallGif() {
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    return Bytes(gif, gif + sizeof(gif));
}

// Because 7 is odd, each full block of 256 positions holds every byte value once. Adding i >> 8
// shifts each block by one, so neighbouring blocks differ: position 0 holds 0, position 256 holds
// 1793 mod 256 = 1.
Bytes EveryByteValue(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    return bytes;
}

// Loads the library anew for each test. The two function pointers are usable only while module_
// keeps the library loaded.
class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests call both
        // pointers without checking them again.
        ASSERT_TRUE(module_.Loaded()) << module_.Path();
        gifToStr_ = module_.Function<CodecFn>("VNGifToStr");
        strToGif_ = module_.Function<CodecFn>("VNStrToGif");
        ASSERT_NE(gifToStr_, nullptr);
        ASSERT_NE(strToGif_, nullptr);
    }

    // Encodes into an area of exactly the queried size followed by guard bytes.
    Bytes Store(const Bytes& gif) {
        std::uint32_t needed = kLengthSentinel;
        // The null output asks for the size only; the second call then writes for real and must
        // report the same number. EXPECT is used throughout because ASSERT cannot return from a
        // function that yields a value.
        EXPECT_EQ(gifToStr_(gif.data(), static_cast<std::uint32_t>(gif.size()), nullptr, &needed), 0);
        EXPECT_NE(needed, kLengthSentinel);
        Bytes area(needed + kSlack, kGuard);
        std::uint32_t written = kLengthSentinel;
        EXPECT_EQ(gifToStr_(gif.data(), static_cast<std::uint32_t>(gif.size()), area.data(), &written), 0);
        EXPECT_EQ(written, needed);
        for (std::size_t i = needed; i < area.size(); ++i) EXPECT_EQ(area[i], kGuard) << "written past the end";
        area.resize(needed);
        return area;
    }

    CompanionModule module_{"VIRovozoDozazer"};
    CodecFn gifToStr_ = nullptr;
    CodecFn strToGif_ = nullptr;
};

TEST_F(CodecTest, RoundTripsPicturesOfEverySize) {
    // "GIF87a" and "G" are not complete pictures, yet they must be stored too: the codec takes the
    // bytes as they come and does not parse them.
    const std::vector<Bytes> pictures = {SmallGif(), FromText("GIF87a"), FromText("G"), EveryByteValue(256),
                                         EveryByteValue(200000)};
    for (const Bytes& gif : pictures) {
        SCOPED_TRACE("picture of " + std::to_string(gif.size()) + " bytes");
        const Bytes stored = Store(gif);
        ASSERT_GE(stored.size(), 3u);
        EXPECT_NE(std::string(stored.begin(), stored.begin() + 3), "GIF");
        EXPECT_EQ(stored, sf::Encode(gif)) << "the library and StoredForm.h disagree";

        Bytes back(gif.size() + kSlack, kGuard);
        std::uint32_t backLength = kLengthSentinel;
        ASSERT_EQ(strToGif_(stored.data(), static_cast<std::uint32_t>(stored.size()), back.data(), &backLength), 0);
        // Has to stop the test on a mismatch, since the next line builds a range from backLength
        // and would run past the area if it were too large.
        ASSERT_EQ(backLength, gif.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + backLength), gif);
        for (std::size_t i = backLength; i < back.size(); ++i) EXPECT_EQ(back[i], kGuard) << "written past the end";
    }
}

TEST_F(CodecTest, StoredFormHidesThePicture) {
    const Bytes gif = SmallGif();
    const Bytes stored = Store(gif);
    // The 8 bytes are a four-byte magic and a four-byte length, so the 43-byte GIF is stored in
    // 51. Stopping here on a wrong size keeps the indexes below in range.
    ASSERT_EQ(stored.size(), gif.size() + 8);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "VNS1");
    // The length is little-endian and counts the picture without the header: 43 is stored as 2B 00
    // 00 00.
    EXPECT_EQ(stored[4] | stored[5] << 8 | stored[6] << 16 | stored[7] << 24, static_cast<int>(gif.size()));
    // Not the picture behind a header: no byte of its own "GIF89a" survives in place.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NE(stored[8 + i], gif[i]);
}

TEST_F(CodecTest, SizeQueryWritesOnlyTheLength) {
    const Bytes gif = EveryByteValue(1000);
    std::uint32_t needed = 0;
    ASSERT_EQ(gifToStr_(gif.data(), static_cast<std::uint32_t>(gif.size()), nullptr, &needed), 0);
    EXPECT_EQ(needed, sf::StoredSize(1000));
    // The literal pins the header at 8 bytes independently of StoredSize, so changing the helper
    // and the library together still fails here.
    EXPECT_EQ(needed, 1008u);
}

TEST_F(CodecTest, RefusesWhatIsNotItsStoredForm) {
    Bytes longer = sf::Encode(SmallGif());
    // The header still announces 43 bytes while 44 follow it; the shorter variant below leaves 42.
    // Both must be refused, so the announced length has to match exactly.
    longer.push_back(0x00);
    Bytes shorter = sf::Encode(SmallGif());
    shorter.pop_back();
    Bytes otherMagic = sf::Encode(SmallGif());
    otherMagic[3] = '2';
    Bytes hugeLength = FromText("VNS1");
    // Announces 0xFFFFFFFF bytes but supplies one. Adding the 8 header bytes in 32 bits would wrap
    // to 7, so a plain sum is no use for checking this length.
    hugeLength.insert(hugeLength.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00});

    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"a plain GIF", SmallGif()},
        {"empty input", Bytes()},
        {"a header cut short", FromText("VNS1\x01")},
        {"one byte more than announced", longer},
        {"one byte fewer than announced", shorter},
        {"another magic", otherMagic},
        {"an absurd announced length", hugeLength},
        {"text", FromText("not a stored picture at all")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(256, kGuard);
        std::uint32_t outLength = kLengthSentinel;
        // A non-null pointer even for the empty input, so only the length speaks.
        const unsigned char* input = c.input.empty() ? out.data() : c.input.data();
        EXPECT_NE(strToGif_(input, static_cast<std::uint32_t>(c.input.size()), out.data(), &outLength), 0);
        // A refusal must leave both outputs untouched, so a caller never sees a partial picture or
        // a length that belongs to none.
        EXPECT_EQ(outLength, kLengthSentinel);
        EXPECT_EQ(out, Bytes(256, kGuard));
    }
}

TEST_F(CodecTest, RefusesNullArgumentsAndAbsurdLengths) {
    const Bytes gif = SmallGif();
    const Bytes stored = sf::Encode(gif);
    Bytes out(256, kGuard);
    std::uint32_t length = kLengthSentinel;
    const auto gifLength = static_cast<std::uint32_t>(gif.size());
    const auto storedLength = static_cast<std::uint32_t>(stored.size());

    EXPECT_NE(gifToStr_(nullptr, gifLength, out.data(), &length), 0);
    EXPECT_NE(gifToStr_(gif.data(), gifLength, out.data(), nullptr), 0);
    EXPECT_NE(strToGif_(nullptr, storedLength, out.data(), &length), 0);
    EXPECT_NE(strToGif_(stored.data(), storedLength, out.data(), nullptr), 0);
    // Lengths no picture has: refused before a single input byte is read.
    EXPECT_NE(gifToStr_(gif.data(), 0xFFFFFFFFu, nullptr, &length), 0);
    // One above the limit, the counterpart of AcceptsTheLargestPicture, which passes the limit
    // itself.
    EXPECT_NE(gifToStr_(gif.data(), sf::kMaxPictureSize + 1, nullptr, &length), 0);
    EXPECT_NE(strToGif_(stored.data(), 0xFFFFFFFFu, out.data(), &length), 0);

    // Neither length nor out is reset between the calls above, so this single check catches a
    // write by any of them.
    EXPECT_EQ(length, kLengthSentinel);
    EXPECT_EQ(out, Bytes(256, kGuard));
}

TEST_F(CodecTest, AcceptsTheLargestPicture) {
    std::uint32_t needed = 0;
    const unsigned char byte = 0;
    // Only the length is looked at for a size query, so one byte stands in for the picture.
    ASSERT_EQ(gifToStr_(&byte, sf::kMaxPictureSize, nullptr, &needed), 0);
    EXPECT_EQ(needed, sf::kMaxPictureSize + 8);
}

}  // namespace
