// What both builds' electronic seal code share: the DER dates written by hand (the Windows build
// writes them so; their bytes must be the ones OpenSSL writes natively) and the rules a seal's
// content must meet before it is written.
#include <gtest/gtest.h>

#include <string>

#include "EsealLayout.h"

namespace pj::testing {
namespace {

using sealkey::eseal::ByteVector;
using sealkey::eseal::CheckWritable;
using sealkey::eseal::DerTime;
using sealkey::eseal::SealContent;
using sealkey::eseal::Seconds;

struct DateCase {
    Seconds when;
    bool utc;
    const char* digits;  // nullptr: refused
};

// Seconds since 1970 from the calendar (Python's calendar.timegm), at the edges of each form.
const DateCase kDates[] = {
    {0, false, "19700101000000Z"},
    {0, true, "700101000000Z"},
    {1709210096, false, "20240229123456Z"},  // a leap day
    {-631152000, true, "500101000000Z"},     // UTCTime's first second, 1950
    {-631152001, true, nullptr},             // 1949
    {-631152001, false, "19491231235959Z"},
    {2524607999, true, "491231235959Z"},     // UTCTime's last second, 2049
    {2524607999, false, "20491231235959Z"},
    {2524608000, true, nullptr},             // 2050: UTCTime would read "50" as 1950
    {2524608000, false, "20500101000000Z"},
    {253402300799, false, "99991231235959Z"},  // GeneralizedTime's last second
    {253402300800, false, nullptr},            // the year 10000 has five digits
    {-62167219200, false, "00000101000000Z"},  // the year 0
    {-62167219201, false, nullptr},
};

TEST(DerTime, WritesEachFormAndRefusesWhatItCannotHold) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(std::to_string(c.when) + (c.utc ? " as UTCTime" : " as GeneralizedTime"));
        ByteVector der = {0xEE};
        const bool written = DerTime(c.when, c.utc, der);
        if (c.digits == nullptr) {
            EXPECT_FALSE(written);
            continue;
        }
        ASSERT_TRUE(written);
        const std::string digits(c.digits);
        ByteVector expected = {static_cast<std::uint8_t>(c.utc ? 0x17 : 0x18), static_cast<std::uint8_t>(digits.size())};
        expected.insert(expected.end(), digits.begin(), digits.end());
        EXPECT_EQ(der, expected);
    }
}

TEST(CheckWritable, TakesVersionsFourAndOneWithAsciiIdentifiersOnly) {
    struct Case {
        long version;
        std::string vid, esId, pictureType;
        const char* reason;  // nullptr: writable
    };
    const Case cases[] = {
        {4, "PJ", "SK-1", "GIF", nullptr},
        {1, "", "", "", nullptr},
        {1, "PJ\x01", "SK\x7F", "GIF", nullptr},  // control characters are IA5 too
        {3, "PJ", "SK-1", "GIF", "the version is 4 (GB/T 38540) or 1 (GM/T 0031)"},
        {4, "P\xC3\xA9", "SK-1", "GIF", "the Vid is not IA5 (ASCII) text, which the seal's identifiers are"},
        {4, "PJ", "\xD3\xA1", "GIF", "the esID is not IA5 (ASCII) text, which the seal's identifiers are"},
        {1, "PJ", "SK-1", "G\x80", "the picture type is not IA5 (ASCII) text, which the seal's identifiers are"},
    };
    for (const Case& c : cases) {
        SealContent content;
        content.version = c.version;
        content.vid = c.vid;
        content.esId = c.esId;
        content.pictureType = c.pictureType;
        std::string reason;
        SCOPED_TRACE(c.vid + " " + c.esId + " " + c.pictureType);
        EXPECT_EQ(CheckWritable(content, reason), c.reason == nullptr);
        EXPECT_EQ(reason, c.reason == nullptr ? "" : c.reason);
    }
}

}  // namespace
}  // namespace pj::testing
