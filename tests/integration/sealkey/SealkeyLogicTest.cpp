// sealkey's key-free parts: the command line, the choice between key families, the seal record,
// printed sizes and PEM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Cli.h"
#include "Crypto.h"
#include "ExitCodes.h"
#include "Json.h"
#include "KeyChoice.h"
#include "Pin.h"
#include "SealRecord.h"
#include "SignatureFormat.h"
#include "Text.h"

namespace pj::testing {
namespace {

using namespace sealkey;

// ---- command line ----------------------------------------------------------------------------------

const std::vector<OptionSpec> kSpec = {{"--out", true}, {"--pem", false}};

TEST(ParseArgs, TakesOptionsAnywhereAndBothValueForms) {
    ParsedArgs args;
    std::string error;
    // a, b and the lone dash are positional. --out takes x from the next word, then y from after
    // the equals sign. -- ends the options, so the last --pem is positional and Has is true
    // because of the earlier one.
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
    // TakeGlobals edits args in place: the shared options go, with their values, and the rest keep
    // their order. The -- stays too, because without it the --yes behind it would later be read as
    // an option.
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
    // An unknown charset, an unknown export family, a missing value and a value given to a flag.
    // The type is spelled out because nested braces alone have none that a range-for could walk.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--charset", "latin1"}, {"--exports", "XX"}, {"seals", "--driver"}, {"--yes=1"}}) {
        std::vector<std::string> args = bad;
        Globals globals;
        EXPECT_EQ(TakeGlobals(args, globals), kExitUsage) << bad[0];
    }
}

TEST(TakeGlobals, FamilyNamesSkfOrFileAndTheDriverOnlyAnSkfOne) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        FamilyChoice family;
    };
    // --driver names an SKF driver, so beside --family file the line contradicts itself and is a
    // usage error. The family listed for a refused line is not compared below.
    const Case cases[] = {
        {{"status"}, kExitOk, FamilyChoice::Any},
        {{"--family", "skf", "status"}, kExitOk, FamilyChoice::Skf},
        {{"status", "--family=file"}, kExitOk, FamilyChoice::File},
        {{"--family", "skf", "--driver", "D", "status"}, kExitOk, FamilyChoice::Skf},
        {{"--family", "hd", "status"}, kExitUsage, FamilyChoice::Any},
        {{"--family", "file", "--driver", "D", "status"}, kExitUsage, FamilyChoice::File},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        Globals globals;
        EXPECT_EQ(TakeGlobals(args, globals), c.exit) << c.args[1];
        if (c.exit == kExitOk) {
            EXPECT_EQ(globals.family, c.family) << c.args[1];
            EXPECT_EQ(args, std::vector<std::string>{"status"});
        }
    }
}

// ---- which key ------------------------------------------------------------------------------------

TEST(ChooseKey, TakesTheFirstKeyUnlessAWriteWouldGuessBetweenFamilies) {
    const FoundKey haitai{KeyFamily::Skf, "the SKF key A (libGEA.so)"};
    const FoundKey skfApp{KeyFamily::Skf, "the SKF key B (libSKF_APP.so)"};
    const FoundKey file{KeyFamily::File, "the file-API key C (libHD_HardAPI.so)"};
    struct Case {
        std::vector<FoundKey> found;
        bool writes;
        bool chosen;
        int index;
        bool bothFamilies;
    };
    // An index of -1 has two meanings, which bothFamilies tells apart: no key was found, or a
    // write was refused because SKF and file keys are both there. In the last case chosen is true,
    // so the first key is taken even for a write.
    const Case cases[] = {
        {{}, false, false, -1, false},
        {{}, true, false, -1, false},
        {{file}, true, false, 0, false},
        {{haitai, skfApp}, true, false, 0, false},  // one family: the library's order decides
        {{skfApp, file}, false, false, 0, false},   // reading: the key the library would take
        {{skfApp, file}, true, false, -1, true},
        {{haitai, skfApp, file}, true, false, -1, true},
        {{skfApp, file}, true, true, 0, false},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        const KeyChoice choice = ChooseKey(c.found, c.writes, c.chosen);
        EXPECT_EQ(choice.index, c.index) << i;
        EXPECT_EQ(choice.bothFamilies, c.bothFamilies) << i;
    }
    // The descriptions are joined in the order found, with commas and an "and" before the last, so
    // each has to read well inside a sentence.
    EXPECT_EQ(BothFamiliesMessage({haitai, skfApp, file}),
              "keys of both families are present: the SKF key A (libGEA.so), the SKF key B (libSKF_APP.so) and the "
              "file-API key C (libHD_HardAPI.so); choose one with --family skf or --family file (or --driver PATH for "
              "an SKF key); nothing was written");
}

TEST(ParseInt, AcceptsOnlyWholeNumbersInRange) {
    struct Case {
        const char* text;
        bool ok;
        long value;
    };
    // The range 1 to 10 includes both ends. strtol alone would skip the space in " 1" and take
    // "+1", so these cases pin a stricter reading. The twenty-digit number does not fit in 64 bits
    // and must fail, not wrap.
    const Case cases[] = {{"1", true, 1},   {"10", true, 10}, {"0", false, 0},  {"11", false, 0}, {"", false, 0},
                          {"1x", false, 0}, {" 1", false, 0}, {"-", false, 0}, {"+1", false, 0},
                          {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        // -7 lies outside the range, so a call that returns true without writing value is caught.
        long value = -7;
        EXPECT_EQ(ParseInt(c.text, 1, 10, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// ---- the seal record -------------------------------------------------------------------------------

void Put32(std::vector<unsigned char>& record, std::size_t at, std::int32_t value) {
    // Lowest byte first: 1234 is 0x04D2 and becomes D2 04 00 00. The cast keeps the low eight bits
    // of each shift.
    for (int i = 0; i < 4; ++i) record[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Sets the fixed fields that ParseSealRecord checks and leaves the unused bytes zero, which ends
// the texts. A name may have up to 64 bytes, as the next field starts at 152.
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
    // Reading on to the first zero byte would give the 64 N followed by ABC, the holder that
    // starts at 152.
    EXPECT_EQ(out.name, std::string(64, 'N'));
}

TEST(SealRecord, RefusesBytesThatAreNotARecord) {
    struct Case {
        std::size_t at;  // byte to spoil; the record's size when the length is wrong
        unsigned char value;
    };
    // Each case spoils the low byte of one fixed field and leaves the others right, so each check
    // is tested by itself. Offset 4 holds the record's own size, 220, here made 221.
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
    // The buffer still has its 220 good bytes; only the length passed is short. The mark at 216
    // lies within 219 bytes, so the length alone is the reason to refuse.
    EXPECT_FALSE(ParseSealRecord(record.data(), 219, out, error));
    EXPECT_EQ(error, "the seal record has 219 bytes, not 220");
}

TEST(Millimetres, ShowsHundredthsWithTwoDecimals) {
    // The sign needs its own handling: -5 / 100 is 0, which would lose the minus. INT32_MIN has no
    // positive counterpart in 32 bits, so negating it there would overflow. Unlike CssMillimetres,
    // zero has a text here.
    const std::map<std::int32_t, std::string> cases = {
        {2540, "25.40"}, {2539, "25.39"}, {0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {100, "1.00"},
        {INT32_MIN, "-21474836.48"}, {INT32_MAX, "21474836.47"}};
    for (const auto& [hundredths, text] : cases) EXPECT_EQ(Millimetres(hundredths), text) << hundredths;
}

// ---- PEM -----------------------------------------------------------------------------------------------

TEST(Pem, WrapsBase64AtSixtyFourColumns) {
    EXPECT_EQ(ToPem({0x00, 0x01, 0x02}), "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(ToPem({0xFF}), "-----BEGIN CERTIFICATE-----\n/w==\n-----END CERTIFICATE-----\n");
    std::string line;
    // FB FB FB splits into the six-bit values 62, 63, 47 and 59, which base64 writes as +/v7.
    // Sixteen such groups make exactly 64 columns, so 48 bytes must fill one line with no empty
    // line after it.
    for (int i = 0; i < 16; ++i) line += "+/v7";  // FB FB FB
    EXPECT_EQ(ToPem(ByteVector(48, 0xFB)), "-----BEGIN CERTIFICATE-----\n" + line + "\n-----END CERTIFICATE-----\n");
    // The 49th byte does not fit on the full line and goes to the next one as AA==.
    const std::string longer = ToPem(ByteVector(49, 0));
    EXPECT_NE(longer.find(std::string(64, 'A') + "\nAA==\n"), std::string::npos);
}

// ---- texts between the key (GBK) and the terminal -------------------------------------------------

Globals Terminal(Charset charset) {
    Globals globals;
    globals.charset = globals.input = charset;
    return globals;
}

// 示例 in GBK and in UTF-8.
const std::string kGbkName = "\xCA\xBE\xC0\xFD";
// The two characters take two bytes each in GBK and three in UTF-8. So the first three bytes are
// one character and a lone lead byte in GBK, but exactly one character in UTF-8.
const std::string kUtf8Name = "\xE7\xA4\xBA\xE4\xBE\x8B";

TEST(Shown, ConvertsGbkAndEscapesWhatIsNoCharacter) {
    struct Case {
        Charset charset;
        std::string key;
        std::string shown;
    };
    // A GBK second byte starts at 0x40 and skips 0x7F. So of 81 20 only the 81 is escaped and the
    // space stays, while 81 41 is a character. The 41 is written in hex because a plain A would be
    // read as another digit of the escape before it.
    const Case cases[] = {
        {Charset::Utf8, kGbkName + "|1", kUtf8Name + "|1"},
        {Charset::Gbk, kGbkName + "|1", kGbkName + "|1"},  // a GBK terminal takes the bytes themselves
        {Charset::Utf8, "A\x1B[2JB", "A\\x1B[2JB"},          // a terminal escape from the key stays text
        {Charset::Gbk, "line\nend\x7F", "line\\x0Aend\\x7F"},
        {Charset::Utf8, "\x81 Z", "\\x81 Z"},                // a lead byte with no trail
        {Charset::Gbk, "\xFF" + kGbkName, "\\xFF" + kGbkName},  // never shown raw, even to a GBK terminal
        {Charset::Utf8, kGbkName.substr(0, 3), kUtf8Name.substr(0, 3) + "\\xC0"},  // cut inside a character
        {Charset::Gbk, "\x81\x41", "\x81\x41"},              // a trail byte may be an ASCII letter's
        {Charset::Utf8, "\x81\x7F", "\\x81\\x7F"},             // but never a control byte
        {Charset::Utf8, "a\\x41", "a\\\\x41"},               // a backslash cannot forge an escape
        {Charset::Utf8, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(Terminal(c.charset), c.key), c.shown) << c.shown;
    }
}

TEST(Given, ConvertsToGbkOrRefuses) {
    struct Case {
        Charset charset;
        std::string typed;
        bool converts;
        std::string gbk;
    };
    // kGbkName fails as UTF-8 only at its third byte: CA BE happens to be well formed, C0 never
    // is. In the cut case E4 BE is a GBK pair and the FF left over starts none, so a text must be
    // checked to its end.
    const Case cases[] = {
        {Charset::Utf8, kUtf8Name + "|1", true, kGbkName + "|1"},
        {Charset::Gbk, kGbkName + "|1", true, kGbkName + "|1"},
        {Charset::Utf8, "\xF0\x9F\x98\x80", false, ""},  // an emoji has no GBK form
        {Charset::Utf8, "\xFF", false, ""},              // not UTF-8
        {Charset::Utf8, kGbkName, false, ""},            // GBK bytes on a UTF-8 terminal
        {Charset::Gbk, "\x81\x20", false, ""},           // not GBK
        {Charset::Gbk, "\xE4\xBE\xFF", false, ""},       // UTF-8 bytes on a GBK terminal, cut
        {Charset::Utf8, "plain", true, "plain"},
    };
    for (const Case& c : cases) {
        std::string gbk;
        EXPECT_EQ(Given(Terminal(c.charset), c.typed, gbk), c.converts) << c.typed;
        if (c.converts) {
            EXPECT_EQ(gbk, c.gbk);
        }
    }
}

TEST(Given, ControlBytesAreFoundWhereverTheyStand) {
    // The length 3 keeps what follows the zero byte; without it the string would end after "a" and
    // hold no control byte to find.
    for (const std::string& text : {std::string("A\tB"), std::string("\x1B[31m"), std::string("end\n"),
                                    std::string("\x7F"), std::string("a\0b", 3)}) {
        EXPECT_TRUE(HasControlByte(text)) << Shown(Terminal(Charset::Utf8), text);
    }
    // Where char is signed, CA and its like are negative, so comparing them with 0x20 without a
    // cast to unsigned char would call them control bytes.
    EXPECT_FALSE(HasControlByte(kGbkName + " |-_~"));
}

// ---- PIN files -------------------------------------------------------------------------------------

TEST(PinFile, OnlyOneTrailingLineEndIsDropped) {
    struct Case {
        std::string content;
        bool taken;
        std::string pin;
    };
    // 63 bytes is the longest PIN taken here; 64 are refused even though the line end is dropped.
    // The literal with the zero byte is split because a 34 right after it would join its octal
    // escape, and the length 6 keeps the zero from ending the text.
    const Case cases[] = {
        {"123456", true, "123456"},
        {"123456\n", true, "123456"},
        {"123456\r\n", true, "123456"},
        {" 123456 \n", true, " 123456 "},  // spaces are part of the PIN
        {"123456\n\n", false, ""},
        {"123456\r", false, ""},
        {"123456\nmore\n", false, ""},
        {std::string("12\0" "34\n", 6), false, ""},
        {"\n", false, ""},
        {"", false, ""},
        {std::string(63, '7'), true, std::string(63, '7')},
        {std::string(64, '7') + "\n", false, ""},
    };
    for (const Case& c : cases) {
        Pin pin;
        std::string reason;
        EXPECT_EQ(PinFromFileContent(c.content.data(), c.content.size(), pin, reason), c.taken) << c.content.size();
        if (c.taken) {
            EXPECT_STREQ(pin.CStr(), c.pin.c_str());
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

// ---- choosing a key by serial ------------------------------------------------------------------------

TEST(ChooseKeyBySerial, PicksTheSerialAndRefusesAWriteThatWouldGuess) {
    const FoundKey haitai{KeyFamily::Skf, "A", "HT01"};
    const FoundKey skfApp{KeyFamily::Skf, "B", "SK02"};
    const FoundKey sameAsHaitai{KeyFamily::Skf, "A again", "HT01"};
    const FoundKey file{KeyFamily::File, "C", "HD03"};
    struct Case {
        std::vector<FoundKey> found;
        bool writes;
        std::string serial;
        int index;
        bool several;
        bool bothFamilies;
        bool noSuchSerial;
    };
    // For a write without a serial, different serials count, not entries: HT01 found twice is one
    // key and index 0 is taken, while HT01 and SK02 are refused. A serial settles the choice
    // across families too, and one that matches nothing is refused even for a read.
    const Case cases[] = {
        {{}, false, "", -1, false, false, false},
        {{}, true, "SK02", -1, false, false, true},
        {{haitai}, true, "", 0, false, false, false},
        {{haitai, skfApp}, false, "", 0, false, false, false},      // a read takes the library's first
        {{haitai, skfApp}, true, "", -1, true, false, false},       // a write would guess
        {{haitai, sameAsHaitai}, true, "", 0, false, false, false}, // one key seen through two drivers
        {{haitai, skfApp}, true, "SK02", 1, false, false, false},
        {{haitai, skfApp, file}, true, "HD03", 2, false, false, false},
        {{skfApp, file}, true, "", -1, true, true, false},
        {{haitai, skfApp}, true, "NOPE", -1, false, false, true},
        {{haitai, skfApp}, false, "NOPE", -1, false, false, true},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        const KeyChoice choice = ChooseKeyBySerial(c.found, c.writes, c.serial);
        EXPECT_EQ(choice.index, c.index) << i;
        EXPECT_EQ(choice.several, c.several) << i;
        EXPECT_EQ(choice.bothFamilies, c.bothFamilies) << i;
        EXPECT_EQ(choice.noSuchSerial, c.noSuchSerial) << i;
    }
    EXPECT_EQ(SeveralKeysMessage({haitai, skfApp}, false),
              "2 keys are present: A and B; choose one by its serial with --serial S (see 'sealkey list'); nothing was "
              "written");
}

// ---- signature forms ----------------------------------------------------------------------------------

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // Two digits make one byte; an odd last digit would be dropped. stoul throws when a pair does
    // not start as a hex number.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(RsToDer, WritesTheShortestIntegersInOneSequence) {
    struct Case {
        const char* rs;
        const char* der;
    };
    // The input is r and s in equal halves. For 007F0080, r becomes 02 01 7F, while s keeps one
    // zero, 02 02 00 80, as DER would read a high first bit as a minus sign. The body is 3 + 4 = 7
    // bytes.
    const Case cases[] = {
        {"0102", "3006020101020102"},
        {"8001", "300702020080020101"},               // a high bit gets a zero byte before it
        {"00000005", "3006020100020105"},             // leading zeros dropped, zero is one byte
        {"007F0080", "300702017F0202008"
                     "0"},
        {"00FF00FF", "30080202" "00FF" "0202" "00FF"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> der;
        ASSERT_TRUE(RsToDer(Hex(c.rs), der)) << c.rs;
        EXPECT_EQ(der, Hex(c.der)) << c.rs;
    }
    // 64-byte halves with high bits: 2 * (2 + 65) bytes of body need the long length form.
    std::vector<std::uint8_t> wide(128, 0xFF);
    std::vector<std::uint8_t> der;
    ASSERT_TRUE(RsToDer(wide, der));
    // Each integer is 02, the length 65, a zero byte and 64 bytes of FF, 67 in all. The body of
    // 134 is over 127, so its length takes two bytes, 81 86, and the header three.
    ASSERT_EQ(der.size(), 3u + 2 * 67);
    EXPECT_EQ(der[0], 0x30);
    EXPECT_EQ(der[1], 0x81);
    EXPECT_EQ(der[2], 134);
    EXPECT_EQ(der[3], 0x02);
    EXPECT_EQ(der[4], 65);
    EXPECT_EQ(der[5], 0x00);
    std::vector<std::uint8_t> none;
    // No bytes, or an odd number of them, cannot be split into r and s.
    EXPECT_FALSE(RsToDer({}, none));
    EXPECT_FALSE(RsToDer({1, 2, 3}, none));
    SignatureForm form = SignatureForm::Der;
    EXPECT_TRUE(ParseSignatureForm("rs", form));
    EXPECT_EQ(form, SignatureForm::Rs);
    EXPECT_FALSE(ParseSignatureForm("DER ", form));
}

// ---- JSON texts -----------------------------------------------------------------------------------------

TEST(Json, QuotesTextsAndEscapesWhatIsNotGbk) {
    EXPECT_EQ(json::Quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // Well-formed UTF-8 passes; a stray byte, an overlong form or a surrogate is escaped.
    EXPECT_EQ(json::Quote("\xE5\x90\x88\xF0\x9F\x98\x80"), "\"\xE5\x90\x88\xF0\x9F\x98\x80\"");
    EXPECT_EQ(json::Quote("a\xFF"), "\"a\\\\xFF\"");
    EXPECT_EQ(json::Quote("\xC0\xAF"), "\"\\\\xC0\\\\xAF\"");
    EXPECT_EQ(json::Quote("\xED\xA0\x80"), "\"\\\\xED\\\\xA0\\\\x80\"");
    EXPECT_EQ(json::Quote("\xE5\x90"), "\"\\\\xE5\\\\x90\"");
    // GBK bytes of 合同 become UTF-8; a lone lead byte and a control byte are escaped.
    EXPECT_EQ(json::QuoteGbk("\xBA\xCF\xCD\xAC"), "\"\xE5\x90\x88\xE5\x90\x8C\"");
    EXPECT_EQ(json::QuoteGbk("A\xBA"), "\"A\\\\xBA\"");
    EXPECT_EQ(json::QuoteGbk("\xBA\xCF\x1B[2J"), "\"\xE5\x90\x88\\u001B[2J\"");
    // Members come out in the order of the calls. The inner array is handed over without Finish,
    // so Value has to close its bracket.
    EXPECT_EQ(json::Writer::Object()
                  .Text("a", "x")
                  .Number("b", -1)
                  .Null("c")
                  .Value("d", json::Writer::Array().ElementNumber(1).ElementText("y"))
                  .Finish(),
              "{\"a\":\"x\",\"b\":-1,\"c\":null,\"d\":[1,\"y\"]}");
}

}  // namespace
}  // namespace pj::testing
