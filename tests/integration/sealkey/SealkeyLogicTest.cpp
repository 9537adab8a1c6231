// sealkey's key-free parts: the command line, the seal record, printed sizes, the GIF writer and
// PEM. The GIF writer is held against a decoder written here from the format's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Cli.h"
#include "Crypto.h"
#include "ExitCodes.h"
#include "Gif.h"
#include "SealRecord.h"

namespace sealkey {
namespace {

// ---- command line ----------------------------------------------------------------------------------

const std::vector<OptionSpec> kSpec = {{"--out", true}, {"--pem", false}};

TEST(ParseArgs, TakesOptionsAnywhereAndBothValueForms) {
    ParsedArgs args;
    std::string error;
    ASSERT_TRUE(ParseArgs({"a", "--out", "x", "b", "--pem", "--out=y", "-", "--", "--pem"}, kSpec, args, error)) << error;
    EXPECT_EQ(args.positional, (std::vector<std::string>{"a", "b", "-", "--pem"}));
    EXPECT_EQ(args.Get("--out"), "y");  // the last one wins
    EXPECT_TRUE(args.Has("--pem"));
}

TEST(ParseArgs, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> in;
        const char* error;
    };
    const Case cases[] = {
        {{"--nope"}, "unknown option --nope"},
        {{"--out"}, "--out needs a value"},
        {{"--pem=1"}, "--pem takes no value"},
        {{"-x"}, "unknown option -x"},
    };
    for (const Case& c : cases) {
        ParsedArgs args;
        std::string error;
        EXPECT_FALSE(ParseArgs(c.in, kSpec, args, error)) << c.in[0];
        EXPECT_EQ(error, c.error);
    }
}

TEST(TakeGlobals, LiftsSharedOptionsFromEitherSideOfTheCommand) {
    std::vector<std::string> args = {"--yes", "seal", "1", "--library=L", "--expect-serial", "S", "--exports", "ZR",
                                     "--", "--yes"};
    Globals globals;
    ASSERT_EQ(TakeGlobals(args, globals), kExitOk);
    EXPECT_EQ(args, (std::vector<std::string>{"seal", "1", "--", "--yes"}));
    EXPECT_TRUE(globals.yes);
    EXPECT_EQ(globals.library, "L");
    EXPECT_EQ(globals.expectSerial, "S");
    EXPECT_EQ(globals.exports, ExportFamily::Zr);
    EXPECT_FALSE(globals.charsetGiven);
}

TEST(TakeGlobals, RefusesBadValuesAsUsage) {
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--charset", "latin1"}, {"--exports", "XX"}, {"seals", "--driver"}, {"--yes=1"}}) {
        std::vector<std::string> args = bad;
        Globals globals;
        EXPECT_EQ(TakeGlobals(args, globals), kExitUsage) << bad[0];
    }
}

TEST(ParseInt, AcceptsOnlyWholeNumbersInRange) {
    struct Case {
        const char* text;
        bool ok;
        long value;
    };
    const Case cases[] = {{"1", true, 1},   {"10", true, 10}, {"0", false, 0},  {"11", false, 0}, {"", false, 0},
                          {"1x", false, 0}, {" 1", false, 0}, {"-", false, 0}, {"+1", false, 0},
                          {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        long value = -7;
        EXPECT_EQ(ParseInt(c.text, 1, 10, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// ---- the seal record -------------------------------------------------------------------------------

void Put32(std::vector<unsigned char>& record, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) record[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

std::vector<unsigned char> Record(std::int32_t width, std::int32_t height, const std::string& name) {
    std::vector<unsigned char> record(kSealRecordSize, 0);
    Put32(record, 0, 1);
    Put32(record, 4, 220);
    std::memcpy(&record[8], "ABC", 3);
    Put32(record, 72, 2);
    Put32(record, 76, 1234);
    Put32(record, 80, width);
    Put32(record, 84, height);
    std::memcpy(&record[88], name.data(), name.size());
    std::memcpy(&record[152], "ABC", 3);
    record[216] = 'Y';
    return record;
}

TEST(SealRecord, ReadsTheFieldsAtTheirOffsets) {
    SealRecord out;
    std::string error;
    const std::string gbkName = "\xBA\xCF\xCD\xAC";  // bytes stay bytes
    const auto record = Record(2539, 2540, gbkName);
    ASSERT_TRUE(ParseSealRecord(record.data(), record.size(), out, error)) << error;
    EXPECT_EQ(out.pictureLength, 1234);
    EXPECT_EQ(out.widthHundredthsMm, 2539);
    EXPECT_EQ(out.heightHundredthsMm, 2540);
    EXPECT_EQ(out.name, gbkName);
    EXPECT_EQ(out.holder, "ABC");
}

TEST(SealRecord, ANameFillingItsFieldStopsAtTheField) {
    auto record = Record(0, 0, "");
    std::memset(&record[88], 'N', 64);  // no NUL before the next field
    SealRecord out;
    std::string error;
    ASSERT_TRUE(ParseSealRecord(record.data(), record.size(), out, error));
    EXPECT_EQ(out.name, std::string(64, 'N'));
}

TEST(SealRecord, RefusesBytesThatAreNotARecord) {
    struct Case {
        std::size_t at;  // byte to spoil; the record's size when the length is wrong
        unsigned char value;
    };
    const Case cases[] = {{0, 2}, {4, 221}, {72, 3}, {216, 'N'}};
    for (const Case& c : cases) {
        auto record = Record(1, 1, "x");
        record[c.at] = c.value;
        SealRecord out;
        std::string error;
        EXPECT_FALSE(ParseSealRecord(record.data(), record.size(), out, error)) << c.at;
    }
    const auto record = Record(1, 1, "x");
    SealRecord out;
    std::string error;
    EXPECT_FALSE(ParseSealRecord(record.data(), 219, out, error));
    EXPECT_EQ(error, "the seal record has 219 bytes, not 220");
}

TEST(Millimetres, ShowsHundredthsWithTwoDecimals) {
    const std::map<std::int32_t, std::string> cases = {
        {2540, "25.40"}, {2539, "25.39"}, {0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {100, "1.00"},
        {INT32_MIN, "-21474836.48"}, {INT32_MAX, "21474836.47"}};
    for (const auto& [hundredths, text] : cases) EXPECT_EQ(Millimetres(hundredths), text) << hundredths;
}

// ---- GIF ---------------------------------------------------------------------------------------------

// A decoder after the GIF89a rules: the colour table, one image, LZW with variable code widths,
// clear codes and the end code.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> palette, pixels;
};

bool Decode(const std::vector<std::uint8_t>& gif, Decoded& out) {
    std::size_t p = 13;
    if (gif.size() < 13) return false;
    out.width = gif[6] | gif[7] << 8;
    out.height = gif[8] | gif[9] << 8;
    if (gif[10] & 0x80) {
        const std::size_t colours = std::size_t{2} << (gif[10] & 7);
        out.palette.assign(gif.begin() + 13, gif.begin() + 13 + static_cast<std::ptrdiff_t>(3 * colours));
        p += 3 * colours;
    }
    if (p + 11 > gif.size() || gif[p] != 0x2C) return false;
    const unsigned minCode = gif[p + 10];
    p += 11;
    std::vector<std::uint8_t> data;
    while (p < gif.size() && gif[p] != 0) {
        data.insert(data.end(), gif.begin() + static_cast<std::ptrdiff_t>(p + 1),
                    gif.begin() + static_cast<std::ptrdiff_t>(p + 1 + gif[p]));
        p += 1 + gif[p];
    }
    if (p + 1 >= gif.size() || gif[p + 1] != 0x3B) return false;
    const unsigned clear = 1u << minCode, end = clear + 1;
    std::vector<std::vector<std::uint8_t>> table;
    unsigned width = minCode + 1;
    auto reset = [&] {
        table.clear();
        for (unsigned i = 0; i < clear + 2; ++i) table.push_back({static_cast<std::uint8_t>(i)});
        width = minCode + 1;
    };
    reset();
    std::size_t bit = 0;
    std::vector<std::uint8_t> previous;
    bool havePrevious = false;
    for (;;) {
        if (bit + width > data.size() * 8) return false;
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
        if (code == clear) {
            reset();
            havePrevious = false;
            continue;
        }
        if (code == end) break;
        std::vector<std::uint8_t> entry;
        if (code < table.size()) {
            entry = table[code];
        } else if (code == table.size() && havePrevious) {
            entry = previous;
            entry.push_back(previous[0]);
        } else {
            return false;
        }
        out.pixels.insert(out.pixels.end(), entry.begin(), entry.end());
        if (havePrevious && table.size() < 4096) {
            std::vector<std::uint8_t> added = previous;
            added.push_back(entry[0]);
            table.push_back(added);
            if (table.size() == (1u << width) && width < 12) ++width;
        }
        previous = entry;
        havePrevious = true;
    }
    return true;
}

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

TEST(Gif, DecodesToThePixelsItWasGiven) {
    struct Case {
        int width, height, colours;
    };
    // One pixel; two colours (the smallest code size); a table that fills and clears many
    // times; sizes that are not multiples of anything.
    const Case cases[] = {{1, 1, 2}, {3, 2, 2}, {96, 96, 2}, {200, 100, 16}, {257, 199, 256}, {640, 480, 256}};
    for (const Case& c : cases) {
        const Picture picture = Noise(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 31 + c.colours));
        const std::vector<std::uint8_t> gif = EncodeGif(picture);
        Decoded decoded;
        ASSERT_TRUE(Decode(gif, decoded)) << c.width << "x" << c.height;
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.pixels, picture.pixels) << c.width << "x" << c.height << " in " << c.colours;
        EXPECT_EQ(std::vector<std::uint8_t>(decoded.palette.begin(), decoded.palette.begin() + 3 * c.colours),
                  picture.palette);
        int w = 0, h = 0;
        EXPECT_TRUE(GifSize(gif, w, h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(Gif, SizeRefusesWhatIsNoGif) {
    int w = 0, h = 0;
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0},             // one byte short
        {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0},          // no such version
        {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0},          // no width
        {0x89, 'P', 'N', 'G', '\r', '\n', 26, '\n', 0, 0, 0, 13, 0}};
    for (const auto& bytes : cases) EXPECT_FALSE(GifSize(bytes, w, h)) << bytes.size();
}

// ---- PEM -----------------------------------------------------------------------------------------------

TEST(Pem, WrapsBase64AtSixtyFourColumns) {
    EXPECT_EQ(ToPem({0x00, 0x01, 0x02}), "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(ToPem({0xFF}), "-----BEGIN CERTIFICATE-----\n/w==\n-----END CERTIFICATE-----\n");
    std::string line;
    for (int i = 0; i < 16; ++i) line += "+/v7";  // FB FB FB
    EXPECT_EQ(ToPem(ByteVector(48, 0xFB)), "-----BEGIN CERTIFICATE-----\n" + line + "\n-----END CERTIFICATE-----\n");
    const std::string longer = ToPem(ByteVector(49, 0));
    EXPECT_NE(longer.find(std::string(64, 'A') + "\nAA==\n"), std::string::npos);
}

}  // namespace
}  // namespace sealkey
