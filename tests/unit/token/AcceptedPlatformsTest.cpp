// The accepted-platform rule and the shape of the deployment's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"

namespace pj::token {
namespace {

std::string Row(std::size_t number) { return AcceptedPlatforms().rows[number - 1]; }

TEST(AcceptedPlatformTable, KeepsTheShapeDeploymentsRelyOn) {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    ASSERT_EQ(table.count, 38u);
    for (std::size_t n = 1; n <= table.count; ++n) {
        const std::size_t length = Row(n).size();
        EXPECT_GE(length, 8u) << n;
        EXPECT_LE(length, 46u) << n;
        const bool longRow = n == 15 || n == 22 || n == 28;
        EXPECT_EQ(length > kUnitIdLength, longRow) << n;
    }
    EXPECT_EQ(Row(15).size(), 42u);
    EXPECT_EQ(Row(22).size(), 42u);
    EXPECT_EQ(Row(28).size(), 46u);
    // Rows 12 to 23: one 36-byte prefix, then a city of two or three GBK characters.
    const std::string prefix = Row(12).substr(0, 36);
    for (std::size_t n = 12; n <= 23; ++n) {
        EXPECT_EQ(Row(n).compare(0, 36, prefix), 0) << n;
        const std::size_t city = Row(n).size() - 36;
        EXPECT_TRUE(city == 4 || city == 6) << n;
        for (std::size_t m = 12; m < n; ++m) EXPECT_NE(Row(n), Row(m));
    }
}

TEST(AcceptedPlatformTable, NamesItsTestPlatformAndItsLongRows) {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    const std::size_t test = TestPlatformRowNumber();
    ASSERT_GE(test, 1u);
    ASSERT_LE(test, table.count);
    EXPECT_STREQ(table.rows[test - 1], TestPlatform());
    // Test keys carry it whole in their unit id.
    EXPECT_LE(std::strlen(TestPlatform()), kUnitIdLength);
    const std::vector<std::size_t> longRows = LongRowNumbers();
    for (std::size_t n = 1; n <= table.count; ++n) {
        const bool listed = std::find(longRows.begin(), longRows.end(), n) != longRows.end();
        EXPECT_EQ(listed, Row(n).size() > kUnitIdLength) << n;
    }
    EXPECT_TRUE(std::is_sorted(longRows.begin(), longRows.end()));
}

TEST(AcceptedPlatforms, EveryRowIsAcceptedExactly) {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    for (std::size_t n = 1; n <= table.count; ++n) {
        EXPECT_TRUE(IsAcceptedPlatform(Row(n))) << n;
        EXPECT_FALSE(IsAcceptedPlatform(Row(n) + " ")) << n;
    }
}

TEST(AcceptedPlatforms, LongRowsAreAcceptedAsAUnitIdHoldsThem) {
    for (std::size_t n : LongRowNumbers()) {
        const std::string row = Row(n);
        EXPECT_TRUE(IsAcceptedPlatform(row.substr(0, 40))) << n;
        const std::size_t whole = WholeGbkCharactersWithin(row, 40);
        EXPECT_TRUE(IsAcceptedPlatform(row.substr(0, whole))) << n;
        EXPECT_FALSE(IsAcceptedPlatform(row.substr(0, 38))) << n;  // cut earlier than a unit id would
        EXPECT_FALSE(IsAcceptedPlatform(row.substr(40))) << n;     // the tail
        EXPECT_FALSE(IsAcceptedPlatform(row.substr(10, 12))) << n; // the middle
    }
    EXPECT_FALSE(IsAcceptedPlatform(""));
    EXPECT_FALSE(IsAcceptedPlatform(std::string(TestPlatform()).substr(0, 6)));
    EXPECT_FALSE(IsAcceptedPlatform("some unknown platform"));
}

TEST(AcceptedPlatforms, CutsAtTheLastWholeGbkCharacter) {
    // "AB" then two-byte characters: a 5-byte limit ends after the first character.
    const std::string text = std::string("AB") + "\xC4\xE3\xBA\xC3";
    EXPECT_EQ(WholeGbkCharactersWithin(text, 5), 4u);
    EXPECT_EQ(WholeGbkCharactersWithin(text, 6), 6u);
    EXPECT_EQ(WholeGbkCharactersWithin(text, 3), 2u);
    EXPECT_EQ(WholeGbkCharactersWithin(text, 100), text.size());
    // A long row with a two-byte character across bytes 39 and 40: a unit id holds either the
    // 40-byte cut, ending in half a character, or the 39 bytes of whole characters.
    std::string split;
    for (std::size_t n : LongRowNumbers()) {
        if (WholeGbkCharactersWithin(Row(n), 40) != 40) split = Row(n);
    }
    if (split.empty()) GTEST_SKIP() << "no long row has a character across bytes 39 and 40";
    ASSERT_EQ(WholeGbkCharactersWithin(split, 40), 39u);
    EXPECT_TRUE(IsAcceptedPlatform(split.substr(0, 40)));
    EXPECT_TRUE(IsAcceptedPlatform(split.substr(0, 39)));
    EXPECT_FALSE(IsAcceptedPlatform(split.substr(0, 41)));
}

// A lead byte with nothing after it is half a character: the cut stops before it and never
// reaches past the text, whatever the limit.
TEST(AcceptedPlatforms, CutNeverPassesTheEndOfTheText) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t expected;
    };
    const Case cases[] = {
        {"\xC4", 40, 0},
        {"\xC4", 1, 0},
        {"AB\xC4", 40, 2},
        {"AB\xC4", 3, 2},
        {"AB\xC4\xE3\xBA", 40, 4},
        {"AB\xC4\xE3\xBA", 5, 4},
        {"\x81\x40\xFE", 100, 2},
        {std::string(39, 'A') + "\xC4", 40, 39},
        {"", 40, 0},
    };
    for (const Case& c : cases) {
        const std::size_t cut = WholeGbkCharactersWithin(c.text, c.limit);
        EXPECT_EQ(cut, c.expected) << c.text.size() << " bytes, limit " << c.limit;
        EXPECT_LE(cut, c.text.size());
        EXPECT_NO_THROW((void)c.text.substr(0, cut));
    }
    // A name ending in a lone lead byte is no row and no cut of one.
    for (std::size_t n : LongRowNumbers()) {
        const std::string row = Row(n);
        EXPECT_FALSE(IsAcceptedPlatform(row.substr(0, 36) + "\xC4")) << n;
    }
}

TEST(AcceptedPlatforms, PlatformNameStopsAtTheFirstNulOrFortyBytes) {
    char unitId[41] = {};
    std::string forty(40, 'A');
    std::memcpy(unitId, forty.data(), 40);
    unitId[40] = 'X';  // never part of the name
    EXPECT_EQ(PlatformNameFromUnitId(unitId, sizeof(unitId)), forty);
    unitId[5] = '\0';
    EXPECT_EQ(PlatformNameFromUnitId(unitId, sizeof(unitId)), "AAAAA");
    EXPECT_EQ(PlatformNameFromUnitId(nullptr, 41), "");
}

}  // namespace
}  // namespace pj::token
