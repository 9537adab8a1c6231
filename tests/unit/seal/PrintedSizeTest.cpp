// The pure parts of seal reading: the printed-size arithmetic, the user id prefix, truncation
// and the 220-byte record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "seal/PictureMeasure.h"
#include "seal/SealInfoRecord.h"

namespace pj::seal {
namespace {

struct PrintedCase {
    int pixelWidth;
    int pixelHeight;
    platform::ScreenMetrics screen;
    double width;  // exactly, as the fixed order of double operations gives it
    double height;
    std::int32_t storedWidth;
    std::int32_t storedHeight;
    const char* traced;  // "%f::%f"
};

// The values are those of IEEE double arithmetic in the binding order; several of them sit a
// hair below a whole number, where any other formula would store one hundredth more.
const PrintedCase kPrintedCases[] = {
    {96, 96, {800, 600, 96, 96}, 2540.0, 2540.0, 2540, 2540, "2540.000000::2540.000000"},
    {96, 96, {1024, 768, 96, 96}, 2539.9999999999995, 2540.0, 2539, 2540, "2540.000000::2540.000000"},
    {264, 96, {800, 600, 96, 96}, 6984.999999999999, 2540.0, 6984, 2540, "6985.000000::2540.000000"},
    {100, 100, {800, 600, 96, 96}, 2645.833333333333, 2645.833333333333, 2645, 2645, "2645.833333::2645.833333"},
    {96, 96, {800, 600, 96, 120}, 2540.0, 2032.0, 2540, 2032, "2540.000000::2032.000000"},
    {96, 96, {1024, 768, 120, 144}, 2031.9999999999998, 1693.333333333333, 2031, 1693, "2032.000000::1693.333333"},
    {264, 100, {1024, 768, 96, 96}, 6984.999999999998, 2645.833333333333, 6984, 2645, "6985.000000::2645.833333"},
    {0, 0, {1024, 768, 96, 96}, 0.0, 0.0, 0, 0, "0.000000::0.000000"},
};

TEST(PrintedSize, FollowsTheBindingOrderOfDoubleOperations) {
    for (const PrintedCase& c : kPrintedCases) {
        SCOPED_TRACE(std::string(c.traced) + " for " + std::to_string(c.pixelWidth) + "x" +
                     std::to_string(c.pixelHeight) + " on " + std::to_string(c.screen.width) + "x" +
                     std::to_string(c.screen.height));
        const PrintedSize size = PrintedSizeOf(c.pixelWidth, c.pixelHeight, c.screen);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(TruncateToInt32(size.width), c.storedWidth);
        EXPECT_EQ(TruncateToInt32(size.height), c.storedHeight);
        char traced[128];
        std::snprintf(traced, sizeof(traced), "%f::%f", size.width, size.height);
        EXPECT_STREQ(traced, c.traced);
    }
}

TEST(PrintedSize, TheWidthOnTheWiderScreenIsTheLargestDoubleBelowTheWholeValue) {
    const PrintedSize size = PrintedSizeOf(96, 96, {1024, 768, 96, 96});
    EXPECT_EQ(size.width, std::nextafter(2540.0, 0.0));
}

TEST(Truncation, DropsTheFractionTowardZeroAndRefusesWhatNoInt32Holds) {
    const struct {
        double value;
        std::int32_t stored;
    } cases[] = {
        {2539.9999999999995, 2539},
        {6984.999999999999, 6984},
        {2645.833333333333, 2645},
        {-0.75, 0},
        {-2.5, -2},
        {2147483647.9, 2147483647},
        {2147483648.0, 0},
        {1e300, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TruncateToInt32(c.value), c.stored);
    }
}

TEST(UserIdPrefix, IsTheTextBeforeTheFirstBar) {
    const std::string sixtyTwo(62, 'A');
    const struct {
        std::string userId;
        std::string prefix;
        std::size_t textLength;
        std::size_t tailLength;
    } cases[] = {
        {"ABC|123", "ABC", 7, 4},
        {"|123", "", 4, 4},
        {"A|B|C", "A", 5, 4},
        {"", "", 0, 0},
        // Without a bar the whole user id is the holder's text.
        {"ABC", "ABC", 3, 0},
        // Cut to the 63 bytes a text field holds.
        {std::string(70, 'B') + "|1", std::string(63, 'B'), 72, 2},
        // The second byte of a GBK character may be 0x7C; it is not a bar.
        {"\xB0\x7C" "AB|9", "\xB0\x7C" "AB", 6, 2},
        // A GBK character that would end past byte 63 is left out whole.
        {sixtyTwo + "\xB0\xA1|9", sixtyTwo, 66, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userId);
        const UserIdParts parts = SplitUserId(c.userId.c_str(), 241);
        EXPECT_EQ(parts.prefix, c.prefix);
        EXPECT_EQ(parts.textLength, c.textLength);
        EXPECT_EQ(parts.tailLength, c.tailLength);
    }
}

TEST(UserIdPrefix, NeverReadsPastTheField) {
    const char unterminated[4] = {'A', 'B', 'C', 'D'};
    const UserIdParts parts = SplitUserId(unterminated, sizeof(unterminated));
    EXPECT_EQ(parts.prefix, "ABCD");
    EXPECT_EQ(parts.textLength, 4u);
}

TEST(SealInfoRecordLayout, EveryByteIsSetOrZero) {
    const SealInfoRecord record =
        BuildSealInfoRecord(SealInfoFields{0x01020304u, 2539.9999999999995, 2540.0, "Seal", "ABC"});
    SealInfoRecord expected{};
    const unsigned char head[] = {1, 0, 0, 0, 220, 0, 0, 0, 'A', 'B', 'C'};
    std::copy(std::begin(head), std::end(head), expected.begin());
    expected[72] = 2;
    const unsigned char lengths[] = {4, 3, 2, 1, 0xEB, 0x09, 0, 0, 0xEC, 0x09, 0, 0};  // 2539, 2540
    std::copy(std::begin(lengths), std::end(lengths), expected.begin() + 76);
    const char name[] = "Seal";
    std::copy(name, name + 4, expected.begin() + 88);
    const char holder[] = "ABC";
    std::copy(holder, holder + 3, expected.begin() + 152);
    expected[216] = 'Y';
    EXPECT_EQ(record, expected);
    EXPECT_EQ(RecordInteger(record, kRecordWidthOffset), 2539);
    EXPECT_EQ(RecordInteger(record, kRecordPictureLengthOffset), 0x01020304);
}

TEST(SealInfoRecordLayout, TextsLongerThanAFieldKeepTheirNul) {
    const SealInfoRecord record = BuildSealInfoRecord(SealInfoFields{1, 0, 0, std::string(80, 'N'), std::string(80, 'H')});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 88), std::string(63, 'N'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 152), std::string(63, 'H'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 8), std::string(63, 'H'));
    EXPECT_EQ(record[216], 'Y');
}

}  // namespace
}  // namespace pj::seal
