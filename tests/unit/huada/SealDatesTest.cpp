// The date rules of the seal validity check as pure functions: normalisation of entry dates,
// the local time as text, and the ten-character comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "huada/SealDates.h"

namespace pj::huada {
namespace {

struct NormaliseCase {
    const char* text;
    std::size_t width;
    const char* expected;
};

class Normalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(Normalise, GivesTheExpectedText) {
    const NormaliseCase& c = GetParam();
    // The field exactly as wide as the width, with no terminator of its own, on the heap so that
    // a read past it shows under the sanitizer.
    const std::size_t textLength = strnlen(c.text, c.width);
    std::unique_ptr<char[]> field(new char[c.width]);
    std::memset(field.get(), 0, c.width);
    std::memcpy(field.get(), c.text, textLength);
    EXPECT_EQ(NormaliseSealDate(field.get(), c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, Normalise,
    ::testing::Values(
        // one-digit month and day padded
        NormaliseCase{"2026-1-5", 10, "2026-01-05"}, NormaliseCase{"2026-3-9", 10, "2026-03-09"},
        NormaliseCase{"2026-12-5", 10, "2026-12-05"}, NormaliseCase{"2026-1-15", 10, "2026-01-15"},
        NormaliseCase{"2026-03-09", 10, "2026-03-09"},
        // a seal time: the day is padded also when a time of day follows
        NormaliseCase{"2026-1-5 10:00:00", 20, "2026-01-05 10:00:00"},
        NormaliseCase{"2026-12-22 10:00:00", 20, "2026-12-22 10:00:00"},
        // the result is cut to the field's width
        NormaliseCase{"2026-1-5 10:00:00.12", 20, "2026-01-05 10:00:00."},
        NormaliseCase{"2026-1-5xy", 10, "2026-01-05"},
        // full fields without a NUL are read up to their width only
        NormaliseCase{"2026-12-22 10:00:00.", 20, "2026-12-22 10:00:00."},
        NormaliseCase{"2026-12-22", 10, "2026-12-22"}));

INSTANTIATE_TEST_SUITE_P(
    NotDates, Normalise,
    ::testing::Values(NormaliseCase{"", 10, ""}, NormaliseCase{"", 20, ""},
                      NormaliseCase{"20260105", 10, "20260105"},       // no dash
                      NormaliseCase{"2026-01", 10, "2026-01"},         // one dash
                      NormaliseCase{"2026-", 10, "2026-"},             // a dash in the last byte
                      NormaliseCase{"2026-1-", 10, "2026-1-"},         // a second dash in the last byte
                      NormaliseCase{"--------------------", 20, "--------------------"},
                      NormaliseCase{"-1-5", 10, "-1-5"},               // no year
                      NormaliseCase{"2026-123-5", 10, "2026-123-5"},   // a month of three digits
                      NormaliseCase{"2026-1-123", 10, "2026-1-123"},   // a day of three digits
                      NormaliseCase{"abc-d-e", 10, "abc-d-e"},
                      NormaliseCase{"2026/1/5", 10, "2026/1/5"}));

TEST(NormaliseSealDate, ANullTextIsEmpty) { EXPECT_EQ(NormaliseSealDate(nullptr, 20), ""); }

TEST(LocalTimeText, IsYearMonthDayAndTimeWithTwoDigitFields) {
    EXPECT_EQ(LocalTimeText(platform::LocalTime{2026, 1, 5, 9, 7, 3}), "2026-01-05 09:07:03");
    EXPECT_EQ(LocalTimeText(platform::LocalTime{2031, 12, 31, 23, 59, 59}), "2031-12-31 23:59:59");
}

TEST(CompareDates, OnlyTheFirstTenCharactersCount) {
    struct Case {
        const char* left;
        const char* right;
        int sign;
    } cases[] = {
        {"2026-01-05", "2026-01-05 10:00:00", 0}, {"2026-01-05x", "2026-01-05y", 0},
        {"2026-01-05", "2026-01-06", -1},         {"2026-02-01", "2026-01-31", 1},
        {"", "2026-01-01", -1},                   {"", "", 0},
        {"2025-12-31 23:59:59", "2026-01-01", -1},
    };
    for (const Case& c : cases) {
        const int result = CompareDates(c.left, c.right);
        const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << c.left << " vs " << c.right;
    }
}

}  // namespace
}  // namespace pj::huada
