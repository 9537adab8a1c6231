// The single fields of the key information file, the status, the hash check and the
// certificate, on a soft key.
#include <cstring>
#include <vector>

#include "token/KeyInfo.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

using token::kBadArgument;
using token::kOk;
using token::kTokenStepFailed;

class Fields : public GMKeyOperatorTest {
protected:
    // Reads the file through the fixture's FileContent instead of the operator's own Read methods,
    // so a write and a read that share the same wrong offset cannot cancel out. EXPECT is used
    // because the ASSERT macros work only in functions that return void.
    std::string KeyInfo() {
        std::string content;
        EXPECT_TRUE(FileContent("VNFILE01", &content));
        return content;
    }
};

TEST_F(Fields, OneByteFieldsLandAtTheirOffsetAndRangesAreChecked) {
    FormattedKey();
    // The cases run in order on one file, and the reads after the loop depend on that order.
    // Values are stored as digit characters, so mode 3 becomes '3' at offset 4. For each field the
    // largest accepted value is paired with the first one refused: 3 and 4 for the mode, 5 and 6
    // for the error count.
    struct Case {
        const char* what;
        int (CGMKeyOperator::*write)(unsigned int);
        unsigned int value;
        int result;
        std::size_t offset;
        char stored;  // 0: nothing written
    } cases[] = {
        {"mode 3", &CGMKeyOperator::WriteMode, 3, kOk, 4, '3'},
        {"mode 0", &CGMKeyOperator::WriteMode, 0, kOk, 4, '0'},
        {"mode 4", &CGMKeyOperator::WriteMode, 4, kBadArgument, 4, 0},
        {"errors 5", &CGMKeyOperator::WriteErrorTimes, 5, kOk, 5, '5'},
        {"errors 6", &CGMKeyOperator::WriteErrorTimes, 6, kBadArgument, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = KeyInfo();
        EXPECT_EQ((Op().*c.write)(c.value), c.result);
        // The whole file is compared, so a write that also touches a neighbouring byte is caught,
        // and a refused value must leave the file exactly as it was.
        std::string expected = before;
        if (c.stored != 0) expected[c.offset] = c.stored;
        EXPECT_EQ(KeyInfo(), expected);
    }
    int value = -1;
    ASSERT_EQ(Op().ReadMode(&value), kOk);
    // The last accepted mode was 0, and the refused 4 did not replace it. In the same way the
    // error count is still 5 after the refused 6.
    EXPECT_EQ(value, 0);
    ASSERT_EQ(Op().ReadErrorTimes(&value), kOk);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(Op().ReadMode(nullptr), kBadArgument);
}

TEST_F(Fields, FlagAndTextFieldsAreRawBytesAtTheirOffsets) {
    FormattedKey();
    struct FlagCase {
        int (CGMKeyOperator::*write)(unsigned char);
        int (CGMKeyOperator::*read)(unsigned char*);
        std::size_t offset;
    } flags[] = {
        {&CGMKeyOperator::WriteBioFlag, &CGMKeyOperator::ReadBioFlag, 0},
        {&CGMKeyOperator::WriteFormatFlag, &CGMKeyOperator::ReadFormatFlag, 1},
        {&CGMKeyOperator::WriteInitFlag, &CGMKeyOperator::ReadInitFlag, 2},
        {&CGMKeyOperator::WriteLockFlag, &CGMKeyOperator::ReadLockFlag, 3},
        {&CGMKeyOperator::WriteTimeControl, &CGMKeyOperator::ReadTimeControl, 350},
    };
    for (const FlagCase& f : flags) {
        SCOPED_TRACE(f.offset);
        ASSERT_EQ((Op().*f.write)('Y'), kOk);
        EXPECT_EQ(KeyInfo()[f.offset], 'Y');
        unsigned char flag = 0;
        ASSERT_EQ((Op().*f.read)(&flag), kOk);
        EXPECT_EQ(flag, 'Y');
        EXPECT_EQ((Op().*f.read)(nullptr), kBadArgument);
    }
    // The hash occupies bytes 10 to 49 and the unit id starts at 50, so a hash written one byte
    // too long would damage the unit id. The user id covers bytes 100 to 339.
    struct TextCase {
        int (CGMKeyOperator::*write)(const char*);
        int (CGMKeyOperator::*read)(char*);
        std::size_t offset;
        std::size_t width;
    } texts[] = {
        {&CGMKeyOperator::WriteHash, &CGMKeyOperator::ReadHash, 10, 40},
        {&CGMKeyOperator::WriteUnitId, &CGMKeyOperator::ReadUnitId, 50, 40},
        {&CGMKeyOperator::WriteUserId, &CGMKeyOperator::ReadUserId, 100, 240},
    };
    for (const TextCase& t : texts) {
        SCOPED_TRACE(t.offset);
        // The value is eight characters longer than the field and has no zero byte within it, so
        // the write has to cut it by width. For a 40-byte field it has 48 letters, starting again
        // at A after 26.
        std::string value(t.width + 8, '\0');
        for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('A' + i % 26);
        const std::string before = KeyInfo();
        ASSERT_EQ((Op().*t.write)(value.c_str()), kOk);
        std::string expected = before;
        expected.replace(t.offset, t.width, value.substr(0, t.width));  // only the field's width
        EXPECT_EQ(KeyInfo(), expected);
        // Four spare bytes hold '#' to show where the read stops. Since a full field comes back
        // without a terminator, a caller who wants a string must provide one extra zeroed byte.
        std::vector<char> out(t.width + 4, '#');
        ASSERT_EQ((Op().*t.read)(out.data()), kOk);
        EXPECT_EQ(std::string(out.data(), t.width), value.substr(0, t.width));
        EXPECT_EQ(out[t.width], '#');  // no terminator added past the field
        EXPECT_EQ((Op().*t.write)(nullptr), kBadArgument);
    }
}

TEST_F(Fields, StatusFollowsTheFlags) {
    FormattedKey();
    // The status names the first step still open: 1 without the bio flag, 2 without the format
    // flag, 3 until DeviceInit has run, 0 when all is done. The steps below therefore have to run
    // in this order.
    int status = -1;
    ASSERT_EQ(Op().GetStatus(&status), kOk);
    EXPECT_EQ(status, 1);  // a zero file: bio flag not set
    ASSERT_EQ(Op().WriteBioFlag('Y'), kOk);
    ASSERT_EQ(Op().GetStatus(&status), kOk);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(Op().WriteFormatFlag('Y'), kOk);
    ASSERT_EQ(Op().GetStatus(&status), kOk);
    EXPECT_EQ(status, 3);

    char unitId[40] = "unit";
    char userId[240] = "user";
    ASSERT_EQ(Op().DeviceInit(1, unitId, userId), kOk);
    ASSERT_EQ(Op().GetStatus(&status), kOk);
    EXPECT_EQ(status, 0);
    // On a key that is otherwise ready, setting the lock flag moves the status from 0 to 4.
    ASSERT_EQ(Op().WriteLockFlag('Y'), kOk);
    ASSERT_EQ(Op().GetStatus(&status), kOk);
    EXPECT_EQ(status, 4);
}

TEST_F(Fields, CheckHashComparesAllFortyBytes) {
    FormattedKey();
    char unitId[40] = {};
    char userId[240] = {};
    ASSERT_EQ(Op().DeviceInit(0, unitId, userId), kOk);
    // Forty bytes for the hash and one that stays zero, because ReadHash adds no terminator.
    char hash[41] = {};
    ASSERT_EQ(Op().ReadHash(hash), kOk);
    // Starts at a value that is neither answer, so the check shows that CheckHash really wrote its
    // result. A mismatch is reported through this value while the call still returns kOk.
    unsigned char equal = 9;
    ASSERT_EQ(Op().CheckHash(hash, &equal), kOk);
    EXPECT_EQ(equal, 1);
    // The first byte, the 32nd and the last. A comparison that stopped after 32 bytes would find
    // the change at 0 and 31 but miss the one at 39.
    for (std::size_t i : {0u, 31u, 39u}) {
        char changed[41];
        // Copied anew on each pass, so exactly one bit differs from the stored hash.
        std::memcpy(changed, hash, sizeof(changed));
        changed[i] ^= 1;
        ASSERT_EQ(Op().CheckHash(changed, &equal), kOk);
        EXPECT_EQ(equal, 0) << i;
    }
}

TEST_F(Fields, FieldsBeyondTheFileAreRefusedWithoutTouchingIt) {
    FormattedKey();
    const std::string before = KeyInfo();
    char time[21] = "2026-01-01";
    // Two kinds of refusal are told apart here. Seal numbers 109 and 110 fail as a token step,
    // because their time fields would lie past the end of the file, while 100 and 111 are refused
    // as arguments.
    EXPECT_EQ(Op().WriteLastTime(110, time), kTokenStepFailed);
    EXPECT_EQ(Op().WriteSealTime(109, "20260101000000000000"), kTokenStepFailed);
    EXPECT_EQ(Op().ReadSealTime(110, time), kTokenStepFailed);
    EXPECT_EQ(KeyInfo(), before);
    EXPECT_EQ(Op().ReadSealName(100, time), kBadArgument);
    EXPECT_EQ(Op().ReadSealName(111, time), kBadArgument);
}

TEST_F(Fields, CertificateComesFromTheFirstContainerWithASigningCertificate) {
    StandardKey();
    // The first container has no signing certificate and must be passed over, and the third has
    // one but comes too late. The expected bytes are therefore those of "signer".
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "enc-only", softkey::store::KeyType::Rsa, false, true, false));
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "signer", softkey::store::KeyType::Rsa));
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "later", softkey::store::KeyType::Sm2));
    softkey::Bytes expected;
    ASSERT_EQ(builder().store().LoadCertificate("KEY1", "APP1", "signer", true, expected), softkey::store::Status::Ok);

    std::uint32_t length = 0;
    // With a null buffer the answer is a fixed upper size of 4096, not the size of this
    // certificate. The real length comes back from the call that is given a buffer.
    ASSERT_EQ(Op().ReadCert(nullptr, &length), kOk);
    EXPECT_EQ(length, 4096u);

    std::vector<unsigned char> cert(4096, 0);
    length = static_cast<std::uint32_t>(cert.size());
    ASSERT_EQ(Op().ReadCert(cert.data(), &length), kOk);
    ASSERT_EQ(length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cert.begin()));

    // Too small: refused with the size needed, nothing written past the capacity.
    std::vector<unsigned char> small(expected.size() + 16, 0xEE);
    // One byte less than needed is declared, though the vector itself is larger, so that a write
    // in spite of the refusal would land in owned memory and show up against the 0xEE filling.
    length = static_cast<std::uint32_t>(expected.size() - 1);
    EXPECT_EQ(Op().ReadCert(small.data(), &length), kTokenStepFailed);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(small[0], 0xEE);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

// A driver's success with a faulty output is no certificate and no serial number.
TEST_F(Fields, ASuccessWithAFaultyOutputIsNoCertificateAndNoSerial) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "signer", softkey::store::KeyType::Rsa));
    const struct {
        const char* fn;
        unsigned nth;
        unsigned mode;  // 1 nothing written, 2 length 0, 3 half the length
    } cases[] = {
        {"SKF_ExportCertificate", 1, 2}, {"SKF_ExportCertificate", 2, 1}, {"SKF_ExportCertificate", 2, 2},
        {"SKF_ExportCertificate", 2, 3}, {"SKF_GetDevInfo", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.nth) + " " + std::to_string(c.mode));
        ASSERT_EQ(0, control().HostileCall(c.fn, c.nth, c.mode));
        // The log is emptied for each case, so that the word "injected" found at the end of the
        // loop belongs to this fault and not to an earlier one.
        control().ClearCallLog();
        if (std::string(c.fn) == "SKF_GetDevInfo") {
            char serial[64];
            std::memset(serial, 'x', sizeof serial);
            EXPECT_EQ(Op().ReadSerial(serial), kTokenStepFailed);
            EXPECT_EQ(serial[0], 'x');
        } else {
            std::vector<unsigned char> cert(4096, 0xEE);
            std::uint32_t length = 4096;
            EXPECT_EQ(Op().ReadCert(cert.data(), &length), kTokenStepFailed);
            // On a faulty driver answer both the length and the buffer keep the caller's values.
            // This differs from a buffer that is too small, where the length is changed to the
            // size needed.
            EXPECT_EQ(length, 4096u);
            EXPECT_EQ(cert, std::vector<unsigned char>(4096, 0xEE));
        }
        EXPECT_NE(control().CallLog().find("injected"), std::string::npos) << "the fault was met";
        EXPECT_EQ(control().OpenHandleCount(), 0u);
    }
    char serial[64] = {};
    EXPECT_EQ(Op().ReadSerial(serial), kOk);
    EXPECT_STREQ(serial, "HT0000000001");
    std::vector<unsigned char> cert(4096, 0);
    std::uint32_t length = 4096;
    EXPECT_EQ(Op().ReadCert(cert.data(), &length), kOk) << "once the faults are gone";
}

TEST_F(Fields, NoSigningCertificateMeansNoCertificate) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "enc-only", softkey::store::KeyType::Rsa, false, true, false));
    std::vector<unsigned char> cert(4096);
    std::uint32_t length = 4096;
    // Running out of containers is a failure, not a success with length 0, and the handles opened
    // during the search are closed again.
    EXPECT_EQ(Op().ReadCert(cert.data(), &length), kTokenStepFailed);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace pj::skf
