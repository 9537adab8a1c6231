// The accepted-platform rule and the shape of the deployment's table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/AcceptedPlatforms.h"

namespace pj::api {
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

TEST(AcceptedPlatforms, EqualityOrContainmentInTheLongRows) {
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {Row(3), true},
        {Row(3) + " ", false},
        {Row(38), true},
        {Row(15).substr(0, 40), true},   // what a key issued there holds
        {Row(28).substr(40), true},      // the last six bytes of row 28
        {Row(22).substr(10, 12), true},  // any part of a long row
        {"", true},                      // a blank unit id is part of every long row
        {Row(12).substr(0, 36), true},   // the family prefix is inside rows 15 and 22
        {Row(3).substr(0, 6), false},    // a part of a short row is not enough
        {"some unknown platform", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAcceptedPlatform(c.name), c.accepted) << c.name.size();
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
}  // namespace pj::api
