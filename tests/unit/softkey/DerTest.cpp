// The DER writer and the subject parser behind the soft key's certificates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "crypto/Bytes.h"
#include "tool/Certificate.h"
#include "tool/Der.h"

namespace {

using namespace softkey;

TEST(Der, Encodings) {
    struct Case {
        const char* what;
        Bytes der;
        const char* hex;
    } cases[] = {
        {"empty sequence", der::Sequence({}), "3000"},
        {"zero", der::UnsignedInteger({}), "020100"},
        {"leading zeros dropped", der::UnsignedInteger({0, 0, 0x7F}), "02017f"},
        {"high bit padded", der::UnsignedInteger({0x80}), "02020080"},
        {"small integer", der::SmallInteger(2), "020102"},
        {"boolean", der::Boolean(true), "0101ff"},
        {"null", der::Null(), "0500"},
        {"sha256WithRSA", der::Oid("1.2.840.113549.1.1.11"), "06092a864886f70d01010b"},
        {"SM3withSM2", der::Oid("1.2.156.10197.1.501"), "06082a811ccf55018375"},
        {"SM2 curve", der::Oid("1.2.156.10197.1.301"), "06082a811ccf5501822d"},
        {"bit string", der::BitString({0xAB}), "030200ab"},
        {"explicit", der::Explicit(3, {0x05, 0x00}), "a3020500"},
        {"epoch", der::Time(0), "170d3730303130313030303030305a"},
        {"last UTCTime", der::Time(2524607999), "170d3439313233313233353935395a"},
        {"first GeneralizedTime", der::Time(2524608000), "180f32303530303130313030303030305a"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hex, ToHex(c.der)) << c.what;
}

TEST(Der, LengthForms) {
    struct Case {
        std::size_t size;
        const char* header;
    } cases[] = {{0, "04 00"}, {127, "047f"}, {128, "048180"}, {255, "0481ff"}, {256, "04820100"}, {70000, "0483011170"}};
    for (const Case& c : cases) {
        Bytes der = der::OctetString(Bytes(c.size, 0));
        std::string expected = c.header;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(expected, ToHex(Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2))))
            << c.size;
        EXPECT_EQ(c.size + expected.size() / 2, der.size());
    }
}

TEST(Der, MalformedOidsGiveNothing) {
    for (const char* oid : {"", "1", "1.", ".1", "1..2", "3.1", "1.40", "1.2.x"}) {
        EXPECT_TRUE(der::Oid(oid).empty()) << oid;
    }
}

// What the writer cannot encode it refuses, instead of wrapping into another value.
TEST(Der, RefusesArcsAndTimesItCannotEncode) {
    // 2.x shares one number with x + 80: the largest x is 2^64 - 81.
    EXPECT_FALSE(der::Oid("2.18446744073709551535").empty());
    for (const char* oid : {"2.18446744073709551536", "2.18446744073709551615", "1.2.18446744073709551616",
                            "2.99999999999999999999999"}) {
        EXPECT_TRUE(der::Oid(oid).empty()) << oid;
    }
    // Arc 2^64 - 1 past the first two still fits: ten base-128 digits, the first 0x81.
    EXPECT_EQ("060b2a81ffffffffffffffff7f", ToHex(der::Oid("1.2.18446744073709551615")));

    EXPECT_EQ("180f30303030303130313030303030305a", ToHex(der::Time(der::kFirstTime)));
    EXPECT_EQ("180f39393939313233313233353935395a", ToHex(der::Time(der::kLastTime)));
    for (std::int64_t t : {der::kFirstTime - 1, der::kLastTime + 1, INT64_MIN, INT64_MAX,
                           -(static_cast<std::int64_t>(1) << 40), static_cast<std::int64_t>(1) << 40}) {
        EXPECT_TRUE(der::Time(t).empty()) << t;
    }
    EXPECT_EQ("be020500", ToHex(der::Explicit(30, {0x05, 0x00})));
    for (unsigned n : {31u, 32u, 0x5Fu, 0xFFFFFFFFu}) EXPECT_TRUE(der::Explicit(n, {0x05, 0x00}).empty()) << n;
}

TEST(Der, Utf8AndStringTypeChecks) {
    struct Case {
        std::string text;
        bool utf8;
    } cases[] = {
        {"", true},
        {"Plain ASCII", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},         // U+4E2D U+6587
        {"\xF0\x9F\x98\x80", true},                  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF
        {"\xD6\xD0\xCE\xC4", false},                 // the same two characters in GBK
        {"\xC0\xAF", false},                           // overlong '/'
        {"\xE0\x80\xAF", false},                      // overlong, three bytes
        {"\xED\xA0\x80", false},                      // a surrogate
        {"\xF4\x90\x80\x80", false},                 // past U+10FFFF
        {"\xE4\xB8", false},                           // cut short
        {"abc\xE4", false},                             // lead byte at the end
        {"\x80", false},                                // lone continuation
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.utf8, der::IsUtf8(c.text)) << ToHex(Bytes(c.text.begin(), c.text.end()));
    EXPECT_TRUE(der::IsPrintable("Az09 '()+,-./:=?"));
    for (const char* text : {"a_b", "a@b", "a*b", "\xC3\xA9"}) EXPECT_FALSE(der::IsPrintable(text)) << text;
    EXPECT_TRUE(der::IsIa5("user@example.org"));
    EXPECT_FALSE(der::IsIa5("user@\xC3\xA9xample.org"));
}

TEST(Subject, WritesUtf8TextAsGivenAndRefusesOtherEncodings) {
    Bytes name;
    std::string error;
    ASSERT_TRUE(cert::EncodeName("CN=\xE4\xB8\xAD\xE6\x96\x87", name, error)) << error;
    EXPECT_NE(std::string::npos, ToHex(name).find("0c06e4b8ade69687")) << "UTF8String of the bytes given";
    for (const char* subject : {"CN=\xD6\xD0\xCE\xC4", "O=ok,OU=\xC0\xAF", "L=\xED\xA0\x80", "ST=abc\xE4",
                                "C=\xC3\xA9", "serialNumber=a_b", "emailAddress=\xC3\xA9@x"}) {
        error.clear();
        EXPECT_FALSE(cert::EncodeName(subject, name, error)) << subject;
        EXPECT_NE(std::string::npos, error.find("is not valid")) << subject << ": " << error;
    }
}

TEST(Subject, CertificateRefusesAValidityPastTheLastCertificateTime) {
    RsaKey key;
    ASSERT_TRUE(RsaGenerate(1024, key));
    cert::Request request;
    request.subject = "CN=Soft Key";
    Bytes der;
    std::string error;
    request.notBefore = der::kLastTime - 86400;
    request.days = 2;
    EXPECT_FALSE(cert::SelfSignedRsa(key, request, der, error));
    EXPECT_NE(std::string::npos, error.find("validity")) << error;
    request.notBefore = INT64_MIN;
    error.clear();
    EXPECT_FALSE(cert::SelfSignedRsa(key, request, der, error));
    EXPECT_FALSE(error.empty());
    request.notBefore = der::kLastTime - 2 * 86400;
    request.days = 2;
    EXPECT_TRUE(cert::SelfSignedRsa(key, request, der, error)) << error;
    key.Wipe();
}

TEST(Subject, EncodesAttributesInOrder) {
    Bytes name;
    std::string error;
    ASSERT_TRUE(cert::EncodeName("CN=A,C=CN", name, error)) << error;
    // SEQUENCE { SET { SEQ { 2.5.4.3, UTF8 "A" } }, SET { SEQ { 2.5.4.6, Printable "CN" } } }
    EXPECT_EQ("3019310a300806035504030c0141310b300906035504061302434e", ToHex(name));
    ASSERT_TRUE(cert::EncodeName(" O = Org\\, Inc ", name, error)) << error;
    EXPECT_NE(std::string::npos, ToHex(name).find(ToHex(Bytes{'O', 'r', 'g', ',', ' ', 'I', 'n', 'c'})));
}

TEST(Subject, RejectsWhatItCannotEncode) {
    for (const char* subject : {"", "CN", "XX=1", "C=CHN", "CN=", "CN=a,,O=b"}) {
        Bytes name;
        std::string error;
        EXPECT_FALSE(cert::EncodeName(subject, name, error)) << subject;
        EXPECT_FALSE(error.empty()) << subject;
    }
}

}  // namespace
