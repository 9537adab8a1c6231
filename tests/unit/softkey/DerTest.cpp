// The DER writer and the subject parser behind the soft key's certificates.
#include <gtest/gtest.h>

#include <algorithm>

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
