// The image-level code: layout, field access, parse and patches, without any storage.
#include "token/KeyInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KeyInfoTestSupport.h"

namespace pj::token {
namespace {

using testing::FillPattern;
using testing::MakeSlot;
using testing::SetText;

// 34 characters in GBK, a full seal name field with no room for a terminator.
constexpr char kFullName[] = "北京市电子招标投标平台专用电子印章";
// Each of the 17 characters takes two bytes in GBK, and the literal's own NUL makes 35. Compiled
// as UTF-8 the same text would take 51 bytes, so the build stops here rather than letting the
// width checks below run on a name that no longer fits its field.
static_assert(sizeof(kFullName) == 35, "the name must be 34 GBK bytes");

// An image followed directly by canary bytes: a read past the image sees them, a write past it
// changes them.
struct GuardedImage {
    KeyInfoImage image;
    unsigned char beyond[200];
};
// The canaries only work if no padding separates them from the image: the first byte past the
// image has to be beyond[0].
static_assert(offsetof(GuardedImage, beyond) == kKeyInfoFileSize);

// The count is explicit so that zero bytes stay in the result and take part in comparisons.
// Nothing is range checked here, so from + count must stay within the 1024 bytes of the image.
std::string Bytes(const KeyInfoImage& image, std::size_t from, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(image.data() + from), count);
}

// --- layout and field access ------------------------------------------------------------------

TEST(KeyInfoLayout, SealEntriesAndTheirFieldsSitWhereKeysHoldThem) {
    struct Case {
        int sealId;
        std::size_t entry, name, lastTime, sealTime;
    };
    // Entries are 72 bytes apart starting at 400, so seal 105 sits at 400 + 4 * 72 = 688 and its
    // name at 694. The last two rows matter most: the last time of 109 begins at 1016 and runs
    // over the end of the image, and 110 begins at 1048, wholly outside it. The offset is plain
    // arithmetic and is not clipped.
    const Case cases[] = {
        {101, 400, 406, 440, 450},      {102, 472, 478, 512, 522},     {105, 688, 694, 728, 738},
        {108, 904, 910, 944, 954},      {109, 976, 982, 1016, 1026},   {110, 1048, 1054, 1088, 1098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sealId);
        const std::size_t entry = SealEntryOffset(c.sealId);
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(entry + kEntrySealNameAt, c.name);
        EXPECT_EQ(entry + kEntryLastTimeAt, c.lastTime);
        EXPECT_EQ(entry + kEntrySealTimeAt, c.sealTime);
    }
}

TEST(KeyInfoField, OnlyFieldsInsideTheImageAreAccessed) {
    struct Case {
        std::size_t offset, width;
        bool inside;
    };
    // The edges are the point: an empty field at 1024 is still inside, while one byte there is
    // not. In the SIZE_MAX rows offset + width wraps round to 1, so a check that simply adds the
    // two and compares with 1024 would accept them.
    const Case cases[] = {
        {0, 1, true},      {0, 1024, true},   {1023, 1, true},    {1016, 8, true},  {1024, 0, true},
        {0, 1025, false},  {1023, 2, false},  {1016, 10, false},  {1024, 1, false}, {1026, 20, false},
        {SIZE_MAX, 2, false}, {2, SIZE_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.width);
        EXPECT_EQ(FieldInImage(c.offset, c.width), c.inside);

        auto image = std::make_unique<KeyInfoImage>();  // on the heap, so a sanitizer sees overruns
        FillPattern(*image);
        const KeyInfoImage before = *image;
        // One spare byte after the field shows a read that goes too far. For widths beyond the
        // image a small fixed buffer is enough, because a refused read must not touch it, and
        // SIZE_MAX + 1 would wrap to an empty buffer.
        const std::size_t bufferSize = c.width <= kKeyInfoFileSize ? c.width + 1 : 8;
        std::vector<unsigned char> out(bufferSize, 0xEE);
        EXPECT_EQ(ReadField(*image, c.offset, c.width, out.data()), c.inside);
        if (c.inside) {
            EXPECT_EQ(std::memcmp(out.data(), image->data() + c.offset, c.width), 0);
            EXPECT_EQ(out[c.width], 0xEE) << "read past the field";
        } else {
            EXPECT_EQ(out, std::vector<unsigned char>(bufferSize, 0xEE)) << "refused read copied bytes";
        }

        // Zero is the one value FillPattern never produces, so every byte that WriteField stores
        // is visible as a change, and every byte it should leave alone still has its pattern
        // value.
        std::vector<unsigned char> data(bufferSize, 0x00);
        EXPECT_EQ(WriteField(*image, c.offset, c.width, data.data()), c.inside);
        if (c.inside) {
            for (std::size_t i = 0; i < kKeyInfoFileSize; ++i) {
                const bool inField = i >= c.offset && i < c.offset + c.width;
                ASSERT_EQ((*image)[i], inField ? 0x00 : before[i]) << "byte " << i;
            }
        } else {
            EXPECT_EQ(*image, before) << "refused write changed the image";
        }
    }
}

TEST(KeyInfoField, NullBufferIsRefusedUnlessNothingIsCopied) {
    KeyInfoImage image{};
    EXPECT_FALSE(ReadField(image, kHashAt, kHashWidth, nullptr));
    EXPECT_FALSE(WriteField(image, kHashAt, kHashWidth, nullptr));
    // With a width of zero there is nothing to copy, so the null pointer is never needed and the
    // call succeeds.
    EXPECT_TRUE(ReadField(image, kHashAt, 0, nullptr));
    EXPECT_TRUE(WriteField(image, kHashAt, 0, nullptr));
}

TEST(KeyInfoDigits, ADigitByteReadsAsItsValueAnythingElseAsZero) {
    const std::pair<unsigned char, int> cases[] = {
        {'0', 0}, {'1', 1}, {'3', 3}, {'5', 5}, {'9', 9}, {0, 0}, {'-', 0}, {' ', 0}, {'A', 0}, {'Y', 0}, {0xB1, 0},
    };
    for (const auto& [byte, value] : cases) EXPECT_EQ(DigitValue(byte), value) << int(byte);
}

// Storing is lossy beyond one digit: 305 becomes '3', and -7 becomes '-', which DigitValue then
// reads back as 0. INT_MIN is included because negating it to get at its digits would overflow.
TEST(KeyInfoDigits, AValueIsStoredAsTheFirstCharacterOfItsDecimalText) {
    const std::pair<int, unsigned char> cases[] = {
        {0, '0'}, {3, '3'}, {5, '5'}, {9, '9'}, {10, '1'}, {12, '1'}, {99, '9'}, {305, '3'},
        {INT_MAX, '2'}, {-1, '-'}, {-7, '-'}, {INT_MIN, '-'},
    };
    for (const auto& [value, byte] : cases) EXPECT_EQ(FirstDecimalChar(value), byte) << value;
}

// --- parse ------------------------------------------------------------------------------------

TEST(KeyInfoParse, AFileOfZerosIsAFreshKey) {
    auto image = std::make_unique<KeyInfoImage>();  // zeroed, on the heap for the sanitizer
    KeyInfoRecord record;
    // The record starts out as garbage, so a field that ParseKeyInfo forgot to set would show up
    // as 0x5A instead of passing by luck as zero.
    std::memset(&record, 0x5A, sizeof(record));
    ParseKeyInfo(*image, &record);

    const KeyBaseInfo& base = record.base;
    EXPECT_FALSE(base.bioFlag);
    EXPECT_FALSE(base.formatFlag);
    EXPECT_FALSE(base.initFlag);
    EXPECT_FALSE(base.lockFlag);
    EXPECT_FALSE(base.timeControlFlag);
    EXPECT_EQ(base.userMode, 0);
    EXPECT_EQ(base.errorCounter, 0);
    EXPECT_STREQ(base.hash, "");
    EXPECT_STREQ(base.unitId, "");
    EXPECT_STREQ(base.userId, "");
    // The file fields are 40, 40 and 240 bytes wide and the record arrays have one byte more. The
    // string checks above stop at the first NUL, so the terminator slot at the end is checked
    // separately.
    EXPECT_EQ(base.hash[40], '\0');
    EXPECT_EQ(base.unitId[40], '\0');
    EXPECT_EQ(base.userId[240], '\0');
    EXPECT_EQ(base.reservedValue, 0);
    // A zero byte at 351 gives 101 rather than 0, since 0 is the mark for a written 'Y'.
    EXPECT_EQ(base.statusMark, 101);
    for (int k = 0; k < kSealSlotCount; ++k) {
        SCOPED_TRACE(k);
        const SealSlot& slot = record.slots[k];
        // The id bytes in this image are all zero, so the id has to come from the slot's position:
        // slot 0 is 101 and slot 9 is 110.
        EXPECT_EQ(slot.sealId, 101 + k);
        EXPECT_FALSE(slot.inUse);
        // The whole array is compared, not just the text up to the first NUL, so leftover 0x5A
        // bytes behind an empty string would fail.
        EXPECT_EQ(std::string(slot.sealName, sizeof(slot.sealName)), std::string(sizeof(slot.sealName), '\0'));
        EXPECT_EQ(std::string(slot.sealTime, sizeof(slot.sealTime)), std::string(sizeof(slot.sealTime), '\0'));
        EXPECT_EQ(std::string(slot.lastTime, sizeof(slot.lastTime)), std::string(sizeof(slot.lastTime), '\0'));
        // The file holds no reserved date; the parse leaves the caller's bytes alone.
        EXPECT_EQ(std::string(slot.reservedDate, sizeof(slot.reservedDate)),
                  std::string(sizeof(slot.reservedDate), '\x5A'));
    }
}

TEST(KeyInfoParse, EachFlagIsSetOnlyByTheLetterY) {
    struct Flag {
        std::size_t offset;
        // A pointer to member lets one loop pair each file offset with the flag it feeds.
        bool KeyBaseInfo::*field;
    };
    const Flag flags[] = {{0, &KeyBaseInfo::bioFlag},
                          {1, &KeyBaseInfo::formatFlag},
                          {2, &KeyBaseInfo::initFlag},
                          {3, &KeyBaseInfo::lockFlag},
                          {350, &KeyBaseInfo::timeControlFlag}};
    const std::pair<unsigned char, bool> bytes[] = {{'Y', true}, {0, false}, {'y', false}, {'1', false}, {0xFF, false}};
    for (const Flag& flag : flags) {
        for (const auto& [byte, set] : bytes) {
            SCOPED_TRACE(::testing::Message() << "offset " << flag.offset << " byte " << int(byte));
            KeyInfoImage image{};
            image[flag.offset] = byte;
            KeyBaseInfo info{};
            ParseKeyBaseInfo(image, &info);
            // All five flags are checked for each byte written, so two flags with swapped offsets,
            // or one byte setting two flags, would fail here as well as a wrong letter.
            for (const Flag& other : flags) EXPECT_EQ(info.*other.field, other.offset == flag.offset && set);
        }
    }
}

TEST(KeyInfoParse, UserModeComesFromByte4AndErrorCounterFromByte5) {
    KeyInfoImage image{};
    image[4] = '2';
    image[5] = '5';
    KeyBaseInfo info{};
    ParseKeyBaseInfo(image, &info);
    EXPECT_EQ(info.userMode, 2);
    EXPECT_EQ(info.errorCounter, 5);
    // The same info is parsed into again. A byte that is no digit must overwrite the earlier 2
    // with 0, not leave it standing, and the error counter beside it must keep its own value.
    image[4] = 'x';
    ParseKeyBaseInfo(image, &info);
    EXPECT_EQ(info.userMode, 0);
    EXPECT_EQ(info.errorCounter, 5);
}

TEST(KeyInfoParse, StatusMarkTellsUnwrittenFromYFromAnythingElse) {
    // Only two bytes are special. The character '0' is not the same as a zero byte: it counts as
    // written and gives 1, just like '1', 'N' or 0xFF.
    const std::pair<unsigned char, int> cases[] = {{0, 101}, {'Y', 0}, {'1', 1}, {'0', 1}, {'N', 1}, {0xFF, 1}};
    for (const auto& [byte, mark] : cases) {
        KeyInfoImage image{};
        image[351] = byte;
        KeyBaseInfo info{};
        ParseKeyBaseInfo(image, &info);
        EXPECT_EQ(info.statusMark, mark) << int(byte);
    }
}

TEST(KeyInfoParse, ReservedValueIsLittleEndian) {
    struct Case {
        unsigned char bytes[4];
        std::int32_t value;
    };
    // The byte at offset 6 is the lowest: 78 56 34 12 gives 0x12345678. The last two rows cover
    // the sign, with 0x80 in the fourth byte giving INT_MIN.
    const Case cases[] = {{{7, 0, 0, 0}, 7},
                          {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
                          {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
                          {{0, 0, 0, 0x80}, INT_MIN}};
    for (const Case& c : cases) {
        KeyInfoImage image{};
        std::memcpy(image.data() + 6, c.bytes, 4);
        KeyBaseInfo info{};
        ParseKeyBaseInfo(image, &info);
        EXPECT_EQ(info.reservedValue, c.value);
    }
}

TEST(KeyInfoParse, FullWidthTextsComeBackWholeAndTerminated) {
    KeyInfoImage image{};
    FillPattern(image);  // no zero byte anywhere: every text fills its field
    KeyInfoRecord record{};
    ParseKeyInfo(image, &record);
    // Building the string from the bare pointer stops at the first NUL, so equality proves two
    // things at once: all 40 bytes arrived, and the terminator stands right behind them.
    EXPECT_EQ(std::string(record.base.hash), Bytes(image, 10, 40));
    EXPECT_EQ(std::string(record.base.unitId), Bytes(image, 50, 40));
    EXPECT_EQ(std::string(record.base.userId), Bytes(image, 100, 240));
    // Slot 3 lies at 400 + 3 * 72 = 616, which puts its name at 622, its last time at 656 and its
    // seal time at 666.
    const SealSlot& slot = record.slots[3];  // seal 104, entry at 616
    EXPECT_EQ(std::string(slot.sealName), Bytes(image, 622, 34));
    EXPECT_EQ(std::string(slot.lastTime), Bytes(image, 656, 10));
    EXPECT_EQ(std::string(slot.sealTime), Bytes(image, 666, 20));
}

TEST(KeyInfoParse, SealTimeOf101IsExactlyBytes450To469) {
    KeyInfoImage image{};
    FillPattern(image);
    // Byte 405 is the in-use flag of entry 101, five bytes into the entry. The pattern puts
    // another value there, so the flag has to be set by hand.
    image[405] = 'Y';
    KeyInfoRecord record{};
    ParseKeyInfo(image, &record);
    EXPECT_TRUE(record.slots[0].inUse);
    EXPECT_EQ(std::string(record.slots[0].sealTime), Bytes(image, 450, 20));
    EXPECT_EQ(std::string(record.slots[1].sealTime), Bytes(image, 522, 20));

    // The single-field read of the same bytes stops at the field's end.
    unsigned char out[22];
    // The buffer is two bytes longer than the field. ReadField copies raw bytes and adds no
    // terminator, so both spare bytes must keep their fill.
    std::memset(out, 0xEE, sizeof(out));
    ASSERT_TRUE(ReadField(image, SealEntryOffset(101) + kEntrySealTimeAt, kSealTimeWidth, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), Bytes(image, 450, 20));
    EXPECT_EQ(out[20], 0xEE);
    EXPECT_EQ(out[21], 0xEE);
}

TEST(KeyInfoParse, EntriesBeyondTheImageReadAsZero) {
    // Image and canaries all Y: whatever the parse took from beyond the image would show as Y.
    GuardedImage guarded;
    std::memset(&guarded, 'Y', sizeof(guarded));
    KeyInfoRecord record{};
    ParseKeyInfo(guarded.image, &record);

    // Entry 109 starts at 976. Its flag at 981 and its name at 982 to 1015 fit, its last time
    // loses its final two bytes, and its seal time would start at 1026, so it comes back empty.
    const SealSlot& s109 = record.slots[8];
    EXPECT_EQ(s109.sealId, 109);
    EXPECT_TRUE(s109.inUse);
    EXPECT_EQ(std::string(s109.sealName), std::string(34, 'Y'));
    EXPECT_EQ(std::string(s109.lastTime), std::string(8, 'Y'));  // 1016..1023, the rest is cut off
    EXPECT_STREQ(s109.sealTime, "");

    // The flag of 110 would be at 1053, inside the canaries, where a 'Y' is waiting. A parse that
    // did not stop at the image's end would report this slot as in use.
    const SealSlot& s110 = record.slots[9];
    EXPECT_EQ(s110.sealId, 110);
    EXPECT_FALSE(s110.inUse);
    EXPECT_STREQ(s110.sealName, "");
    EXPECT_STREQ(s110.lastTime, "");
    EXPECT_STREQ(s110.sealTime, "");

    EXPECT_TRUE(record.slots[7].inUse);  // 108 is wholly inside
    EXPECT_EQ(std::string(record.slots[7].sealTime), std::string(20, 'Y'));
}

// --- key-level patch --------------------------------------------------------------------------

KeyBaseInfo SampleBase() {
    KeyBaseInfo info{};
    info.bioFlag = true;
    info.formatFlag = false;
    info.initFlag = true;
    info.lockFlag = true;
    info.errorCounter = 4;
    info.userMode = 2;
    SetText(info.hash, "160099D615E91B9FA4C8E74DCF5507A8");
    SetText(info.unitId, "平台");
    SetText(info.userId, "holder");
    info.reservedValue = 0x01020304;
    info.timeControlFlag = false;
    info.statusMark = 0;
    return info;
}

TEST(KeyInfoPatchBase, WritesTheKeyLevelFieldsAndNothingElse) {
    for (const bool withReserved : {false, true}) {
        SCOPED_TRACE(withReserved);
        KeyInfoImage image{};
        // The pattern has no zero bytes, so a false flag must really be written as 0. Leaving the
        // old byte in place would not pass.
        FillPattern(image, 7);
        const KeyInfoImage before = image;
        const KeyBaseInfo info = SampleBase();
        PatchKeyBase(image, info, withReserved);

        // In order: bio 'Y', format 0, init 'Y', lock 'Y', user mode '2', error counter '4'. The
        // explicit length of 6 is needed because the literal holds a NUL after its first letter.
        EXPECT_EQ(Bytes(image, 0, 6), std::string("Y\0YY24", 6));
        // The reserved value is stored only on request. Then 0x01020304 lands as 04 03 02 01;
        // otherwise bytes 6 to 9 keep what the image held.
        EXPECT_EQ(Bytes(image, 6, 4), withReserved ? std::string("\x04\x03\x02\x01", 4) : Bytes(before, 6, 4));
        EXPECT_EQ(Bytes(image, 10, 40), std::string(info.hash, 40));
        EXPECT_EQ(Bytes(image, 50, 40), std::string(info.unitId, 40));
        EXPECT_EQ(Bytes(image, 100, 240), std::string(info.userId, 240));
        EXPECT_EQ(image[350], 0);
        EXPECT_EQ(image[351], 'Y');
        // The gaps at 90 to 99 and 340 to 349 belong to no key-level field, and the seal entries
        // start at 400. A patch must carry all of them through unchanged.
        EXPECT_EQ(Bytes(image, 90, 10), Bytes(before, 90, 10));
        EXPECT_EQ(Bytes(image, 340, 10), Bytes(before, 340, 10));
        EXPECT_EQ(Bytes(image, 352, 1024 - 352), Bytes(before, 352, 1024 - 352));
    }
}

TEST(KeyInfoPatchBase, TextFieldsAreCopiedRawForTheirWholeWidth) {
    KeyBaseInfo info = SampleBase();
    // A copy that looked for a terminator would run on past this array. The patch has to go by the
    // field width of 40 and leave out the record's extra byte.
    std::memset(info.unitId, 'U', sizeof(info.unitId));  // 41 bytes, no terminator at all
    info.hash[0] = '\0';
    info.hash[1] = 'Q';  // bytes after an early NUL still go to the file
    KeyInfoImage image{};
    PatchKeyBase(image, info, true);
    EXPECT_EQ(Bytes(image, 50, 40), std::string(40, 'U'));
    EXPECT_EQ(image[90], 0) << "the 41st byte of the unit id field reached the file";
    EXPECT_EQ(image[10], 0);
    EXPECT_EQ(image[11], 'Q');
}

TEST(KeyInfoPatchBase, DigitsKeepOnlyTheFirstCharacter) {
    // Both digits get the same value, so each case checks bytes 4 and 5 together. A 12 is cut to
    // '1' rather than refused, and -1 leaves only its sign.
    const std::pair<int, unsigned char> cases[] = {{0, '0'}, {3, '3'}, {5, '5'}, {12, '1'}, {-1, '-'}};
    for (const auto& [value, byte] : cases) {
        KeyBaseInfo info = SampleBase();
        info.userMode = value;
        info.errorCounter = value;
        KeyInfoImage image{};
        PatchKeyBase(image, info, false);
        EXPECT_EQ(image[4], byte) << value;
        EXPECT_EQ(image[5], byte) << value;
    }
}

TEST(KeyInfoPatchBase, StatusMarkIsYForZeroAndTheDigitOneOtherwise) {
    const std::pair<int, unsigned char> cases[] = {{0, 'Y'}, {1, '1'}, {101, '1'}, {-1, '1'}};
    for (const auto& [mark, byte] : cases) {
        KeyBaseInfo info = SampleBase();
        info.statusMark = mark;
        KeyInfoImage image{};
        PatchKeyBase(image, info, false);
        EXPECT_EQ(image[351], byte) << mark;
        KeyBaseInfo back{};
        ParseKeyBaseInfo(image, &back);
        // The mark does not survive a round trip in full: 101, which a parse gives for an
        // unwritten byte, is stored as '1' and comes back as 1.
        EXPECT_EQ(back.statusMark, mark == 0 ? 0 : 1) << mark;
    }
}

// --- seal entry patch -------------------------------------------------------------------------

SealSlot FullSlot() { return MakeSlot(0, true, kFullName, "20240101120000000000", "2030-12-31"); }

TEST(KeyInfoPatchEntry, WritesTheEntryAndKeepsItsUnusedBytes) {
    const std::pair<int, std::size_t> entries[] = {{101, 400}, {102, 472}, {105, 688}, {108, 904}};
    for (const auto& [sealId, e] : entries) {
        SCOPED_TRACE(sealId);
        GuardedImage guarded;
        std::memset(guarded.beyond, 0xC3, sizeof(guarded.beyond));
        FillPattern(guarded.image);
        const KeyInfoImage before = guarded.image;
        SealSlot slot = FullSlot();
        slot.sealId = 999;  // the entry takes the id it is written to, not the slot's
        ASSERT_EQ(PatchSealEntry(guarded.image, sealId, slot), kOk);

        const KeyInfoImage& image = guarded.image;
        // The id takes four bytes, lowest first, so 101 is stored as 65 00 00 00 in hex.
        EXPECT_EQ(Bytes(image, e, 4), std::string({static_cast<char>(sealId), 0, 0, 0}));
        // Byte 4 of the entry, and bytes 70 and 71 after the seal time, belong to no field. They
        // keep their old values, so a patch is not a rewrite of all 72 bytes.
        EXPECT_EQ(image[e + 4], before[e + 4]);
        EXPECT_EQ(image[e + 5], 'Y');
        EXPECT_EQ(Bytes(image, e + 6, 34), std::string(kFullName));
        EXPECT_EQ(Bytes(image, e + 40, 10), "2030-12-31");
        EXPECT_EQ(Bytes(image, e + 50, 20), "20240101120000000000");
        EXPECT_EQ(image[e + 70], before[e + 70]);
        EXPECT_EQ(image[e + 71], before[e + 71]);
        EXPECT_EQ(Bytes(image, 0, e), Bytes(before, 0, e));
        // The neighbouring entries and the rest of the file must come through untouched. For 108
        // this leaves the 48 bytes from 976 on, where the cut-off entry 109 lives.
        EXPECT_EQ(Bytes(image, e + 72, 1024 - e - 72), Bytes(before, e + 72, 1024 - e - 72));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(guarded.beyond), sizeof(guarded.beyond)),
                  std::string(sizeof(guarded.beyond), '\xC3'));
    }
}

TEST(KeyInfoPatchEntry, AFreeSlotClearsTheFlagAndTexts) {
    KeyInfoImage image{};
    FillPattern(image);
    ASSERT_EQ(PatchSealEntry(image, 103, MakeSlot(103, false, "", "", "")), kOk);
    EXPECT_EQ(image[544 + 5], 0);
    // Entry 103 starts at 400 + 2 * 72 = 544. Name, last time and seal time lie side by side, 34 +
    // 10 + 20 = 64 bytes, so one comparison shows that no old text survives in any of them.
    EXPECT_EQ(Bytes(image, 544 + 6, 64), std::string(64, '\0'));
}

TEST(KeyInfoPatchEntry, Entry109IsCutAtTheEndOfTheImage) {
    GuardedImage guarded;
    std::memset(guarded.beyond, 0xC3, sizeof(guarded.beyond));
    FillPattern(guarded.image);
    const KeyInfoImage before = guarded.image;
    // A cut entry still returns kOk, so the result alone does not tell a caller that part of the
    // slot was left out.
    ASSERT_EQ(PatchSealEntry(guarded.image, 109, FullSlot()), kOk);

    const KeyInfoImage& image = guarded.image;
    EXPECT_EQ(Bytes(image, 976, 4), std::string("\x6D\0\0\0", 4));
    EXPECT_EQ(image[980], before[980]);
    EXPECT_EQ(image[981], 'Y');
    EXPECT_EQ(Bytes(image, 982, 34), std::string(kFullName));
    // Only 1016 to 1023 remain for the last time, so 8 of its 10 characters are stored and nothing
    // of the seal time, which would begin at 1026.
    EXPECT_EQ(Bytes(image, 1016, 8), "2030-12-");
    EXPECT_EQ(Bytes(image, 0, 976), Bytes(before, 0, 976));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(guarded.beyond), sizeof(guarded.beyond)),
              std::string(sizeof(guarded.beyond), '\xC3'));

    // What fits is what comes back.
    KeyInfoRecord record{};
    ParseKeyInfo(image, &record);
    EXPECT_TRUE(record.slots[8].inUse);
    EXPECT_STREQ(record.slots[8].sealName, kFullName);
    EXPECT_STREQ(record.slots[8].lastTime, "2030-12-");
    EXPECT_STREQ(record.slots[8].sealTime, "");
}

TEST(KeyInfoPatchEntry, Entry110ChangesNothing) {
    GuardedImage guarded;
    std::memset(guarded.beyond, 0xC3, sizeof(guarded.beyond));
    FillPattern(guarded.image);
    const KeyInfoImage before = guarded.image;
    // The id is within 101 to 110, so it is accepted with kOk, but the entry begins at 1048 and
    // none of its bytes can be stored.
    EXPECT_EQ(PatchSealEntry(guarded.image, 110, FullSlot()), kOk);
    EXPECT_EQ(guarded.image, before);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(guarded.beyond), sizeof(guarded.beyond)),
              std::string(sizeof(guarded.beyond), '\xC3'));
}

TEST(KeyInfoPatchEntry, SealIdsOutside101To110AreRefused) {
    // 100 and 111 are the nearest wrong ids, 1 and 10 stand for a slot number passed in place of
    // an id, and the two extremes would overflow careless offset arithmetic. The range must be
    // checked before anything is written.
    for (const int sealId : {100, 111, 0, -1, 1, 10, INT_MIN, INT_MAX}) {
        KeyInfoImage image{};
        FillPattern(image);
        const KeyInfoImage before = image;
        EXPECT_EQ(PatchSealEntry(image, sealId, FullSlot()), kBadArgument) << sealId;
        EXPECT_EQ(image, before) << sealId;
    }
}

TEST(KeyInfoPatchEntry, AFullNameIsStoredWithoutTerminatorAndParsesBack) {
    KeyInfoImage image{};
    ASSERT_EQ(PatchSealEntry(image, 101, FullSlot()), kOk);
    EXPECT_EQ(Bytes(image, 406, 34), std::string(kFullName));
    // The '2' is the start of "2030-12-31". A terminator written after the name would have
    // destroyed it, so the parse has to add the terminator in the record instead.
    EXPECT_EQ(image[440], '2') << "the byte after the name belongs to the last time";
    KeyInfoRecord record{};
    ParseKeyInfo(image, &record);
    EXPECT_STREQ(record.slots[0].sealName, kFullName);
    EXPECT_EQ(std::strlen(record.slots[0].sealName), 34u);
}

// --- default record ---------------------------------------------------------------------------

TEST(KeyInfoDefault, BuildsAReadyKeyFromExactlySizedBuffers) {
    // Buffers of exactly the sizes read, on the heap, so a sanitizer sees a read past them.
    std::vector<char> unit(40, 'U');
    std::vector<char> user(240, 'H');
    std::vector<char> hash(40, '\0');
    // The text is 32 bytes long, and the 8 zero bytes behind it are part of the 40 that
    // DefaultKeyRecord reads.
    std::memcpy(hash.data(), "160099D615E91B9FA4C8E74DCF5507A8", 32);
    for (const int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const KeyInfoRecord record = DefaultKeyRecord(mode, unit.data(), user.data(), hash.data());
        const KeyBaseInfo& base = record.base;
        EXPECT_TRUE(base.bioFlag);
        EXPECT_TRUE(base.formatFlag);
        EXPECT_TRUE(base.initFlag);
        EXPECT_FALSE(base.lockFlag);
        EXPECT_TRUE(base.timeControlFlag);
        EXPECT_EQ(base.errorCounter, 0);
        EXPECT_EQ(base.userMode, mode);
        EXPECT_EQ(base.reservedValue, 0);
        // A status mark of 0 and the set flags describe a key already initialised, unlike the
        // parse of a zeroed file, which gives 101 and no flags.
        EXPECT_EQ(base.statusMark, 0);
        EXPECT_EQ(std::string(base.unitId), std::string(40, 'U'));
        EXPECT_EQ(std::string(base.userId), std::string(240, 'H'));
        EXPECT_EQ(std::string(base.hash, 41), std::string(hash.data(), 40) + '\0');
        for (int k = 0; k < kSealSlotCount; ++k) {
            SCOPED_TRACE(k);
            const SealSlot& slot = record.slots[k];
            EXPECT_EQ(slot.sealId, 101 + k);
            EXPECT_FALSE(slot.inUse);
            EXPECT_STREQ(slot.sealName, "");
            EXPECT_STREQ(slot.sealTime, "");
            EXPECT_STREQ(slot.reservedDate, "");
            EXPECT_STREQ(slot.lastTime, "");
        }
    }
}

TEST(KeyInfoDefault, ShortTextsArePaddedAndNullBuffersGiveEmptyFields) {
    std::vector<char> unit(40, '\0');
    // The strlen count copies no terminator; the zeros the vector already holds pad the text to 40
    // bytes.
    std::memcpy(unit.data(), "平台", std::strlen("平台"));
    const KeyInfoRecord record = DefaultKeyRecord(1, unit.data(), nullptr, nullptr);
    EXPECT_EQ(std::string(record.base.unitId, 41), std::string(unit.data(), 40) + '\0');
    EXPECT_EQ(std::string(record.base.userId, 241), std::string(241, '\0'));
    EXPECT_EQ(std::string(record.base.hash, 41), std::string(41, '\0'));
}

TEST(KeyInfoDefault, OnAFreshFileGivesTheInitialisedKeyBytes) {
    for (const int mode : {1, 2, 3}) {
        KeyInfoImage image{};
        PatchKeyBase(image, DefaultKeyRecord(mode, nullptr, nullptr, nullptr).base, true);
        // The fourth byte is the lock flag, left at 0. After it come the mode as a digit and the
        // error counter as '0', a character and not a zero byte, so mode 2 gives "YYY", 0, "20".
        EXPECT_EQ(Bytes(image, 0, 6), std::string("YYY\0", 4) + static_cast<char>('0' + mode) + '0') << mode;
        EXPECT_EQ(image[350], 'Y');
        EXPECT_EQ(image[351], 'Y');
    }
}

}  // namespace
}  // namespace pj::token
