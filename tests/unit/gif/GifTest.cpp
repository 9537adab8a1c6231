// The GIF writer, held against the system's own decoder, and the header check.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gif/Gif.h"

namespace pj::gif {
namespace {

Picture Noise(int width, int height, int colours, unsigned seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    for (int i = 0; i < colours; ++i) {
        picture.palette.insert(picture.palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, colours - 1);
    for (int i = 0; i < width * height; ++i) {
        // Runs and noise, so the table both grows long strings and fills up.
        picture.pixels.push_back(static_cast<std::uint8_t>(i % 97 < 40 ? 0 : pick(random)));
    }
    return picture;
}

struct Case {
    int width, height, colours;
};

void ExpectDecodesToItself(const Case& c, Coding coding) {
    const Picture picture = Noise(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 31 + c.colours));
    const std::vector<std::uint8_t> gif = Encode(picture, coding);
    Picture decoded;
    ASSERT_TRUE(Decode(gif, decoded)) << c.width << "x" << c.height;
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.pixels, picture.pixels) << c.width << "x" << c.height << " in " << c.colours;
    ASSERT_GE(decoded.palette.size(), 3u * c.colours);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.palette.begin(), decoded.palette.begin() + 3 * c.colours),
              picture.palette);
    int w = 0, h = 0;
    EXPECT_TRUE(ScreenSize(gif, w, h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
}

TEST(Gif, DecodesToThePixelsItWasGiven) {
    // One pixel; two colours (the smallest code size); a table that fills and clears many
    // times; sizes that are not multiples of anything.
    const Case cases[] = {{1, 1, 2}, {3, 2, 2}, {96, 96, 2}, {200, 100, 16}, {257, 199, 256}, {640, 480, 256}};
    for (const Case& c : cases) ExpectDecodesToItself(c, Coding::Compressed);
}

TEST(Gif, TheLiteralCodingDecodesToThePixelsItWasGiven) {
    // Runs between clears of 2 (two and four colours), 14 and 254 codes, ending on a full run
    // and between two.
    const Case cases[] = {{1, 1, 2}, {2, 2, 4}, {14, 3, 16}, {99, 7, 16}, {254, 1, 256}, {257, 199, 256}};
    for (const Case& c : cases) ExpectDecodesToItself(c, Coding::Literal);
}

TEST(Gif, TheLiteralCodingIsEveryPixelItsOwnCodeBetweenClears) {
    Picture picture;
    picture.width = 3;
    picture.height = 1;
    picture.palette = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    picture.pixels = {0, 0, 0};
    // 3-bit codes, least significant bit first: clear 4, 0, 0, clear 4, 0, end 5.
    const std::vector<std::uint8_t> expected = {
        'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x80, 0, 0,  // screen with a two-colour table
        0, 0, 0, 0xFF, 0xFF, 0xFF,                              // the table
        0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0,                        // the image over the whole screen
        2, 3, 0x04, 0x88, 0x02, 0,                              // code size 2, one sub-block
        0x3B};
    EXPECT_EQ(Encode(picture, Coding::Literal), expected);
}

TEST(Gif, SizeRefusesWhatIsNoGif) {
    int w = 0, h = 0;
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0},             // one byte short
        {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0},          // no such version
        {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0},          // no width
        {0x89, 'P', 'N', 'G', '\r', '\n', 26, '\n', 0, 0, 0, 13, 0}};
    for (const auto& bytes : cases) EXPECT_FALSE(ScreenSize(bytes, w, h)) << bytes.size();
}

TEST(Gif, ADamagedFileDoesNotDecode) {
    const std::vector<std::uint8_t> gif = Encode(Noise(20, 20, 16, 5));
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        std::vector<std::uint8_t>(gif.begin(), gif.begin() + 13),                     // the screen only
        std::vector<std::uint8_t>(gif.begin(), gif.begin() + 6),                      // the signature only
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},                    // no image
    };
    for (const auto& bytes : cases) {
        Picture decoded;
        EXPECT_FALSE(Decode(bytes, decoded)) << bytes.size();
    }
}

TEST(Gif, AWholeFileIsEveryBlockUpToTheTrailer) {
    for (Coding coding : {Coding::Compressed, Coding::Literal}) {
        const std::vector<std::uint8_t> gif = Encode(Noise(40, 30, 16, 9), coding);
        ASSERT_TRUE(WholeFile(gif));
        // Cut anywhere after the header, it is no longer whole, though it still starts like a GIF.
        for (std::size_t size = 13; size < gif.size(); ++size) {
            const std::vector<std::uint8_t> cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(WholeFile(cut)) << size << " of " << gif.size();
        }
    }
}

TEST(Gif, AFileOfNoImageOrAStrangeBlockIsNotWhole) {
    const std::vector<std::uint8_t> gif = Encode(Noise(8, 8, 4, 3));
    std::vector<std::uint8_t> unknownBlock = gif;
    unknownBlock.insert(unknownBlock.end() - 1, 0x99);  // no such introducer before the trailer
    std::vector<std::uint8_t> noCodeSize = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0x3B};  // code size 0
    const std::vector<std::vector<std::uint8_t>> cases = {
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},  // the trailer but no image
        unknownBlock,
        noCodeSize,
    };
    for (const auto& bytes : cases) EXPECT_FALSE(WholeFile(bytes)) << bytes.size();
}

}  // namespace
}  // namespace pj::gif
