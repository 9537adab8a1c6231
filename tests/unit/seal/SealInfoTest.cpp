// GetSealInfo over a scripted key: the stored-count gate, the slot choice, both output kinds,
// the record byte for byte, the printed size as stored, and the picture file.
#include <gtest/gtest.h>

#include <string>

#include "seal/PictureMeasure.h"
#include "seal/SealInfoRecord.h"
#include "SealFixture.h"

namespace pj::seal {
namespace {

using SealInfo = SealKeyFixture;
using pj::testing::MakeGif;

TEST_F(SealInfo, BeforeAnySuccessfulSealCountEverySealNumberFails) {
    PutSeal(1, "Seal one", MakeGif(96, 96));
    PutSeal(2, "Seal two", MakeGif(96, 96));
    // Seals 1 and 2 are in use, so only the missing count can make them fail; 0 and 11 are numbers
    // that fail even after a count.
    for (int n = 0; n <= 11; ++n) {
        for (int kind : {0, 1}) {
            SCOPED_TRACE(std::to_string(n) + " kind " + std::to_string(kind));
            unsigned char buffer[220] = {};
            std::int32_t length = 77;
            EXPECT_FALSE(Info(n, kind, buffer, &length));
            EXPECT_EQ(length, 77);
            EXPECT_EQ(buffer[0], 0);
        }
    }
    // The gate comes before the picture file is written, so a refused call leaves no file.
    EXPECT_FALSE(FileExists(PictureFile()));

    // Nothing on the key changes here; counting alone makes seal 1 readable.
    CountSeals();
    std::int32_t length = 0;
    EXPECT_TRUE(Info(1, 0, nullptr, &length));

    // A later count that finds no seal stores 0, and the gate closes again.
    for (auto& slot : key->keyInfo.slots) slot.inUse = false;
    EXPECT_EQ(api::GetSealCount(*registry, session), 0);
    // The seal is back in its slot but has not been counted again, so the stored 0 still refuses
    // it.
    PutSeal(1, "Seal one", MakeGif(96, 96));
    EXPECT_FALSE(Info(1, 0, nullptr, &length));
}

TEST_F(SealInfo, TheRecordByteForByte) {
    const Bytes picture = MakeGif(96, 96);
    PutSeal(1, "\xB9\xAB\xD5\xC2", picture);  // GBK for the word "official seal"
    CountSeals();
    const Bytes record = Record(1);
    ASSERT_EQ(record.size(), 220u);

    // Uses the build's own screen, since SetUp cleared PJ_SCREEN. On 1024x768 at 96 dpi the stored
    // width is 2539 and the height 2540.
    const PrintedSize printed = PrintedSizeOf(96, 96, platform::CurrentScreenMetrics());
    // Starting from zeros also checks the gaps: the bytes after each text and the three after
    // offset 216 must be 0.
    Bytes expected(220, 0);
    auto put = [&](std::size_t offset, std::uint32_t value) {
        // Lowest byte first by shifting, so the expected bytes do not depend on the host's byte
        // order.
        for (int i = 0; i < 4; ++i) expected[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    auto text = [&](std::size_t offset, const std::string& s) { std::copy(s.begin(), s.end(), expected.begin() + offset); };
    put(0, 1);
    // The record carries its own length.
    put(4, 220);
    text(8, "ABC");
    put(72, 2);
    put(76, static_cast<std::uint32_t>(picture.size()));
    put(80, static_cast<std::uint32_t>(TruncateToInt32(printed.width)));
    put(84, static_cast<std::uint32_t>(TruncateToInt32(printed.height)));
    text(88, "\xB9\xAB\xD5\xC2");
    // The holder's text stands in the record twice, at 8 and here.
    text(152, "ABC");
    expected[216] = 'Y';
    EXPECT_EQ(record, expected);
}

TEST_F(SealInfo, TheHolderTextIsTheUserIdBeforeTheBar) {
    PutSeal(1, "S", MakeGif(1, 1));
    CountSeals();
    const struct {
        std::string userId;
        std::string holder;
    } cases[] = {{"ABC|123", "ABC"}, {"|123", ""}, {"\xD5\xC5\xC8\xFD|110101", "\xD5\xC5\xC8\xFD"}};
    // One count serves all the rows: the user id is taken from the key at each call, so changing
    // it needs no new count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userId);
        SetUserId(c.userId);
        const Bytes record = Record(1);
        ASSERT_EQ(record.size(), 220u);
        // Both copies of the holder's text, each in a field of 64 bytes; the second ends at 216,
        // where the 'Y' stands.
        for (std::size_t offset : {std::size_t{8}, std::size_t{152}}) {
            EXPECT_EQ(std::string(record.begin() + offset, record.begin() + offset + c.holder.size()), c.holder);
            // The rest of the field after the text and its NUL is zero.
            for (std::size_t i = offset + c.holder.size(); i < offset + 64; ++i) ASSERT_EQ(record[i], 0) << i;
        }
        EXPECT_EQ(record[216], 'Y');
        EXPECT_EQ(record[217], 0);
        EXPECT_EQ(record[218], 0);
        EXPECT_EQ(record[219], 0);
    }
}

TEST_F(SealInfo, TheSealNumberAddressesItsSlotDirectly) {
    const Bytes first = MakeGif(96, 96);
    const Bytes third = MakeGif(100, 100);
    PutSeal(1, "First", first);
    PutSeal(3, "Third", third);
    // The count is 2 although the seals are numbers 1 and 3. A seal number is a slot position, not
    // a rank among the seals in use.
    EXPECT_EQ(api::GetSealCount(*registry, session), 2);

    std::int32_t length = 5;
    // Number 2 is within the count of 2, but its slot is empty, so it fails and does not slide on
    // to the third slot.
    EXPECT_FALSE(Info(2, 0, nullptr, &length));
    EXPECT_EQ(length, 5);

    const Bytes record = Record(3);
    ASSERT_EQ(record.size(), 220u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 88), "Third");
    EXPECT_EQ(IntegerAt(record, 76), static_cast<std::int32_t>(third.size()));

    Bytes picture(third.size(), 0);
    length = 0;
    // No picture size query came before this read, so no earlier answer limits it; the buffer is
    // sized from the known picture.
    EXPECT_TRUE(Info(3, 1, picture.data(), &length));
    EXPECT_EQ(picture, third);
}

TEST_F(SealInfo, ANullBufferAsksForTheLengthOfEitherOutput) {
    const Bytes picture = MakeGif(264, 100);
    PutSeal(2, "Two", picture);
    CountSeals();

    // Kind 0 is the record, whose length is fixed at 220; kind 1 is the picture, whose length
    // depends on the seal.
    std::int32_t length = -1;
    EXPECT_TRUE(Info(2, 0, nullptr, &length));
    EXPECT_EQ(length, 220);

    length = -1;
    EXPECT_TRUE(Info(2, 1, nullptr, &length));
    EXPECT_EQ(length, static_cast<std::int32_t>(picture.size()));
    // The usual two steps of a caller: ask for the length with a null buffer, allocate that much,
    // then read.
    Bytes out(static_cast<std::size_t>(length), 0);
    EXPECT_TRUE(Info(2, 1, out.data(), &length));
    EXPECT_EQ(out, picture);
    EXPECT_EQ(ReadFileBytes(PictureFile()), picture);
}

TEST_F(SealInfo, TheOperatorsBufferSizeIsTheOneTheSizeQueryAnswered) {
    const Bytes picture = MakeGif(5, 5);
    PutSeal(1, "One", picture);
    CountSeals();
    std::int32_t length = 0;
    for (std::uint32_t answer : {20480u, 0u}) {  // a fixed size, or the picture's own size
        SCOPED_TRACE(answer);
        key->sealSizeAnswer = answer;
        EXPECT_TRUE(Info(1, 1, nullptr, &length));
        EXPECT_EQ(length, static_cast<std::int32_t>(picture.size()));
        // The key's answer is room, not length. Answering 20480, the key is read with 20480 bytes
        // of room, while the caller is still told the picture's true size; answering 0, the
        // scripted key reports the picture's own size.
        EXPECT_EQ(key->lastSealCapacity, answer != 0 ? answer : picture.size());
    }
}

TEST_F(SealInfo, AnUnknownOutputKindFailsAfterThePictureFileIsRewritten) {
    const Bytes picture = MakeGif(96, 96);
    PutSeal(1, "One", picture);
    CountSeals();
    // Different bytes from the picture, so the final check can tell a rewritten file from an
    // untouched one.
    const std::string old = "an older picture";
    ASSERT_TRUE(platform::WriteWholeFile(PictureFile(), old.data(), old.size()));

    unsigned char buffer[220];
    std::fill(std::begin(buffer), std::end(buffer), 0xAB);
    // The kind is judged only after the seal has been read and the file written, so these calls
    // fail and yet change the file.
    for (int kind : {2, -1}) {
        std::int32_t length = 77;
        EXPECT_FALSE(Info(1, kind, buffer, &length));
        EXPECT_EQ(length, 77);
    }
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(ReadFileBytes(PictureFile()), picture);
}

TEST_F(SealInfo, BytesThatAreNoPictureGiveZeroSizeAndAreStillTheFile) {
    const std::string text = "not a picture";
    const Bytes bytes(text.begin(), text.end());
    PutSeal(1, "One", bytes);
    CountSeals();
    const Bytes record = Record(1);
    ASSERT_EQ(record.size(), 220u);
    // The record still succeeds and carries the true length, 13 bytes; only the measured width and
    // height are 0.
    EXPECT_EQ(IntegerAt(record, 76), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(IntegerAt(record, 80), 0);
    EXPECT_EQ(IntegerAt(record, 84), 0);
    EXPECT_EQ(ReadFileBytes(PictureFile()), bytes);
}

TEST_F(SealInfo, ThePictureFileHoldsTheLastPictureRead) {
    const Bytes large = MakeGif(264, 100);
    const Bytes small = MakeGif(2, 2);
    PutSeal(1, "Large", large);
    PutSeal(4, "Small", small);
    CountSeals();
    std::int32_t length = 0;
    // A null buffer asks only for a length, yet the picture is read and written to the file all
    // the same.
    ASSERT_TRUE(Info(1, 0, nullptr, &length));
    EXPECT_EQ(ReadFileBytes(PictureFile()), large);
    // The other kind and a smaller picture: either output replaces the file whole.
    ASSERT_TRUE(Info(4, 1, nullptr, &length));
    EXPECT_EQ(ReadFileBytes(PictureFile()), small);
}

TEST_F(SealInfo, EveryFailureLeavesTheOutputsAndThePictureFileAlone) {
    PutSeal(1, "One", MakeGif(96, 96));
    CountSeals();
    const std::string acceptedRow = token::TestPlatform();
    const struct {
        const char* what;
        int sealNumber;
        int keyInfoResult;
        std::string platform;
        int sizeResult;
        int readResult;
    } cases[] = {
        {"key information unreadable", 1, token::kKeyUnreachable, acceptedRow, 0, 0},
        {"platform not accepted", 1, 0, acceptedRow + " ", 0, 0},
        {"slot not in use", 2, 0, acceptedRow, 0, 0},
        {"seal number 0", 0, 0, acceptedRow, 0, 0},
        {"seal number 11", 11, 0, acceptedRow, 0, 0},
        {"size query fails", 1, 0, acceptedRow, token::kTokenStepFailed, 0},
        {"read fails", 1, 0, acceptedRow, 0, token::kTokenStepFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        key->keyInfoResult = c.keyInfoResult;
        IssueTo(c.platform);
        key->sealSizeResult = c.sizeResult;
        key->sealReadResult = c.readResult;
        for (int kind : {0, 1}) {
            unsigned char buffer[220];
            std::fill(std::begin(buffer), std::end(buffer), 0xCD);
            std::int32_t length = 1234;
            EXPECT_FALSE(Info(c.sealNumber, kind, buffer, &length));
            EXPECT_EQ(length, 1234);
            EXPECT_EQ(buffer[0], 0xCD);
        }
        EXPECT_FALSE(FileExists(PictureFile()));
    }
}

TEST_F(SealInfo, AnOperatorThatAsksForNoRoomIsRefused) {
    PutSeal(1, "One", MakeGif(1, 1));
    CountSeals();
    // With 0 here the scripted key answers with the picture's own size, so the emptied picture
    // makes it ask for 0 bytes of room. That is refused even for a size query.
    key->sealSizeAnswer = 0;
    key->pictures[101].clear();  // the operator now reports a picture of 0 bytes
    std::int32_t length = 9;
    EXPECT_FALSE(Info(1, 1, nullptr, &length));
    EXPECT_EQ(length, 9);
}

// The printed size as the record stores it, with the screen chosen through PJ_SCREEN. A build
// whose screen is the system's own runs the rows that match its screen and skips the others.
struct PrintedRow {
    const char* screen;
    // The same screen as numbers, compared with what the build reports to decide whether the row
    // applies.
    platform::ScreenMetrics metrics;
    int pixelWidth;
    int pixelHeight;
    // Hundredths of a millimetre with the fraction dropped: 96 pixels at 96 dpi are one inch, or
    // 2540.
    std::int32_t storedWidth;
    std::int32_t storedHeight;
};

// WithParamInterface and not TestWithParam, because SealKeyFixture already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class PrintedSizeInTheRecord : public SealKeyFixture, public ::testing::WithParamInterface<PrintedRow> {};

TEST_P(PrintedSizeInTheRecord, StoresTheTruncatedHundredths) {
    const PrintedRow& row = GetParam();
    // Has to follow SetUp, which clears the variable; TearDown clears it again, also after a skip.
    pj::testing::SetEnvironment("PJ_SCREEN", row.screen);
    const platform::ScreenMetrics now = platform::CurrentScreenMetrics();
    if (now.width != row.metrics.width || now.height != row.metrics.height || now.dpiX != row.metrics.dpiX ||
        now.dpiY != row.metrics.dpiY) {
        // Returns from the test and reports it as skipped, so a row for another screen is not a
        // failure.
        GTEST_SKIP() << "this build's screen is not " << row.screen;
    }
    PutSeal(1, "One", MakeGif(row.pixelWidth, row.pixelHeight));
    CountSeals();
    const Bytes record = Record(1);
    ASSERT_EQ(record.size(), 220u);
    EXPECT_EQ(IntegerAt(record, 80), row.storedWidth);
    EXPECT_EQ(IntegerAt(record, 84), row.storedHeight);
}

// Rows 1 and 2 differ only in screen size: on 1024x768 the double lands just below 2540 and is
// stored as 2539. Likewise 264 pixels give 6984, not 6985. The rows with unequal dpi show that
// each axis uses its own: at 96x120, 96 pixels give 2540 across and 2540 * 96 / 120 = 2032 down.
INSTANTIATE_TEST_SUITE_P(Screens, PrintedSizeInTheRecord,
                         ::testing::Values(PrintedRow{"800x600@96", {800, 600, 96, 96}, 96, 96, 2540, 2540},
                                           PrintedRow{"1024x768@96", {1024, 768, 96, 96}, 96, 96, 2539, 2540},
                                           PrintedRow{"800x600@96", {800, 600, 96, 96}, 264, 96, 6984, 2540},
                                           PrintedRow{"800x600@96", {800, 600, 96, 96}, 100, 100, 2645, 2645},
                                           PrintedRow{"1024x768@96", {1024, 768, 96, 96}, 264, 100, 6984, 2645},
                                           PrintedRow{"800x600@96x120", {800, 600, 96, 120}, 96, 96, 2540, 2032},
                                           PrintedRow{"1024x768@120x144", {1024, 768, 120, 144}, 96, 96, 2031,
                                                      1693}));

}  // namespace
}  // namespace pj::seal
