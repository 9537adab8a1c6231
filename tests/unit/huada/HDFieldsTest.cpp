// The single fields of the key information file on Huada keys, the status and hash checks,
// the serial number and the whole-record operations.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

using Fields = FileKeyTest;

// Checks the key information file field by field: a value goes in through the operator and is
// looked for at its byte offset in the stored file, or bytes are planted in the store and read
// back through the operator. Flags, digits and texts sit at fixed places in the 1024 bytes of file
// 1, and a field write goes through the file as a whole, so tests compare the complete file to
// catch a changed neighbour. The status, hash and record operations build on the same bytes.
// Faults are armed on control() just before the call they should hit.
TEST_F(Fields, AFlagByteIsStoredAndReadUnchangedAndOnlyYCountsAsSet) {
    FormattedKey();
    ASSERT_EQ(Op().WriteBioFlag(0x31), kOk);
    EXPECT_EQ(static_cast<unsigned char>(KeyFile(1)[0]), 0x31);
    unsigned char flag = 0;
    ASSERT_EQ(Op().ReadBioFlag(&flag), kOk);
    EXPECT_EQ(flag, 0x31);
    token::KeyInfoRecord record{};
    // Starts as true, so that the false found afterwards must have been written by ReadKeyInfo.
    record.base.bioFlag = true;
    ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
    EXPECT_FALSE(record.base.bioFlag);
    int status = -1;
    ASSERT_EQ(Op().GetStatus(&status), kOk);
    // The flag holds '1' and not 'Y', so it counts as unset, and an unset bio flag alone gives
    // status 1.
    EXPECT_EQ(status, 1);
    ExpectDeviceClosed();
}

TEST_F(Fields, EachFlagLandsAtItsOffset) {
    FormattedKey();
    struct Case {
        int (CHDKeyOperator::*write)(unsigned char);
        int (CHDKeyOperator::*read)(unsigned char*);
        std::size_t offset;
    } cases[] = {
        {&CHDKeyOperator::WriteBioFlag, &CHDKeyOperator::ReadBioFlag, 0},
        {&CHDKeyOperator::WriteFormatFlag, &CHDKeyOperator::ReadFormatFlag, 1},
        {&CHDKeyOperator::WriteInitFlag, &CHDKeyOperator::ReadInitFlag, 2},
        {&CHDKeyOperator::WriteLockFlag, &CHDKeyOperator::ReadLockFlag, 3},
        {&CHDKeyOperator::WriteTimeControl, &CHDKeyOperator::ReadTimeControl, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The expected file is the current one with a single byte changed. Flags set in earlier
        // rounds are therefore part of it, and a write that disturbed any other byte would fail
        // the comparison.
        std::string expected = KeyFile(1);
        expected[c.offset] = 'Y';
        ASSERT_EQ((Op().*c.write)('Y'), kOk);
        EXPECT_EQ(KeyFile(1), expected);
        unsigned char flag = 0;
        ASSERT_EQ((Op().*c.read)(&flag), kOk);
        EXPECT_EQ(flag, 'Y');
        EXPECT_EQ((Op().*c.read)(nullptr), kBadArgument);
    }
}

// Modes run from 0 to 3 and error counts from 0 to 5, each stored as one ASCII digit at offset 4
// or 5. A value out of range is refused without a driver call, so the file cannot change.
TEST_F(Fields, OneDigitFieldsAndTheirRanges) {
    FormattedKey();
    int value = -1;
    ASSERT_EQ(Op().ReadMode(&value), kOk);  // a freshly formatted key
    EXPECT_EQ(value, 0);
    struct Case {
        const char* what;
        int (CHDKeyOperator::*write)(unsigned int);
        unsigned int value;
        int result;
        std::size_t offset;
        char stored;  // 0: nothing written
    } cases[] = {
        {"mode 3", &CHDKeyOperator::WriteMode, 3, kOk, 4, '3'},
        {"mode 0", &CHDKeyOperator::WriteMode, 0, kOk, 4, '0'},
        {"mode 4", &CHDKeyOperator::WriteMode, 4, kBadArgument, 4, 0},
        {"mode 0xFFFFFFFF", &CHDKeyOperator::WriteMode, 0xFFFFFFFFu, kBadArgument, 4, 0},
        {"errors 0", &CHDKeyOperator::WriteErrorTimes, 0, kOk, 5, '0'},
        {"errors 5", &CHDKeyOperator::WriteErrorTimes, 5, kOk, 5, '5'},
        {"errors 6", &CHDKeyOperator::WriteErrorTimes, 6, kBadArgument, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = KeyFile(1);
        control().ClearCallLog();
        EXPECT_EQ((Op().*c.write)(c.value), c.result);
        std::string expected = before;
        // The NUL in stored marks a refused value and is distinct from the digit '0', which is a
        // real stored byte for mode 0 and for no errors.
        if (c.stored != 0) expected[c.offset] = c.stored;
        EXPECT_EQ(KeyFile(1), expected);
        if (c.stored == 0) {
            EXPECT_EQ(Calls(), std::vector<std::string>{});
        }
    }
    ASSERT_EQ(Op().WriteMode(3), kOk);
    ASSERT_EQ(Op().ReadMode(&value), kOk);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(Op().ReadErrorTimes(&value), kOk);
    // Still the 5 of the last accepted write; the refused 6 left no mark.
    EXPECT_EQ(value, 5);

    // A byte that is not a digit reads as 0.
    std::string file = KeyFile(1);
    file[4] = 'x';
    // Goes to the store directly, because WriteMode only ever stores a digit from '0' to '3' and
    // could not produce this byte.
    ASSERT_TRUE(builder().fileKeys().WriteFile(0, 1, reinterpret_cast<const std::uint8_t*>(file.data()), 1024) ==
                softkey::store::Status::Ok);
    ASSERT_EQ(Op().ReadMode(&value), kOk);
    EXPECT_EQ(value, 0);
}

// The three texts occupy bytes 10 to 49, 50 to 89 and 100 to 339. They are copied at full width,
// not up to a NUL, so callers must supply and receive buffers of exactly that many bytes or more,
// and must not treat the result as a terminated string.
TEST_F(Fields, TextFieldsAreRawBytesOfTheirWidth) {
    FormattedKey();
    struct Case {
        int (CHDKeyOperator::*write)(const char*);
        int (CHDKeyOperator::*read)(char*);
        std::size_t offset;
        std::size_t width;
    } cases[] = {
        {&CHDKeyOperator::WriteHash, &CHDKeyOperator::ReadHash, 10, 40},
        {&CHDKeyOperator::WriteUnitId, &CHDKeyOperator::ReadUnitId, 50, 40},
        {&CHDKeyOperator::WriteUserId, &CHDKeyOperator::ReadUserId, 100, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string value(c.width, '\0');
        // Fills the field with letters and no NUL, wrapping after Z: index 39, the last of a
        // 40-byte field, gets 'N'. A copy that stopped early or was shifted would differ.
        for (std::size_t i = 0; i < c.width; ++i) value[i] = static_cast<char>('A' + i % 26);
        std::string expected = KeyFile(1);
        expected.replace(c.offset, c.width, value);
        ASSERT_EQ((Op().*c.write)(value.data()), kOk);
        EXPECT_EQ(KeyFile(1), expected);
        std::vector<char> out(c.width + 1, '#');
        ASSERT_EQ((Op().*c.read)(out.data()), kOk);
        EXPECT_EQ(std::string(out.data(), c.width), value);
        EXPECT_EQ(out[c.width], '#');  // no terminator added
    }
}

// The write itself still goes to the switched device, here number 2; only afterwards does the
// operator fall back to index 0. A caller with more to do on the same key has to switch again.
TEST_F(Fields, WriteHashSendsTheOperatorBackToTheFirstDevice) {
    FormattedKey(0);
    FormattedKey(2);
    token::KeyInfoImage image{};
    image[token::kUserModeAt] = '1';
    ASSERT_TRUE(builder().RemoveFileKey(2));
    KeyWithImage(image, 2);
    ASSERT_TRUE(Op().IsUserExist(1));
    Op().SwitchUserMode(1);
    ASSERT_EQ(Op().CurrentDeviceIndex(), 2);
    char hash[40] = "new hash";
    ASSERT_EQ(Op().WriteHash(hash), kOk);
    EXPECT_EQ(KeyFile(1, 2).substr(10, 8), "new hash");
    EXPECT_EQ(Op().CurrentDeviceIndex(), 0);

    // Also when the write fails.
    Op().SwitchUserMode(1);
    ASSERT_TRUE(builder().RemoveFileKey(2));
    EXPECT_EQ(Op().WriteHash(hash), kKeyUnreachable);
    EXPECT_EQ(Op().CurrentDeviceIndex(), 0);
}

// The steps build on one another, and the first wrong flag decides: bio gives 1, format 2, init 3
// and a set lock 4. After the second write the lock is still 'Y' yet the status is 2, and once
// format is 'Y' again the cleared init flag shows as 3. The first row writes nothing and checks
// the state DeviceInit leaves.
TEST_F(Fields, StatusFollowsTheFlagsInOrder) {
    FormattedKey();
    char unitId[40] = "platform";
    char userId[240] = "holder";
    ASSERT_EQ(Op().DeviceInit(1, unitId, userId), kOk);
    struct Step {
        int (CHDKeyOperator::*write)(unsigned char);
        unsigned char value;
        int status;
    } steps[] = {
        {nullptr, 0, 0},
        {&CHDKeyOperator::WriteLockFlag, 'Y', 4},
        {&CHDKeyOperator::WriteFormatFlag, 0, 2},  // whatever the lock flag
        {&CHDKeyOperator::WriteInitFlag, 0, 2},
        {&CHDKeyOperator::WriteFormatFlag, 'Y', 3},
        {&CHDKeyOperator::WriteBioFlag, 'N', 1},
    };
    for (const Step& s : steps) {
        if (s.write != nullptr) {
            ASSERT_EQ((Op().*s.write)(s.value), kOk);
        }
        int status = -1;
        ASSERT_EQ(Op().GetStatus(&status), kOk);
        EXPECT_EQ(status, s.status);
    }
    ExpectDeviceClosed();
    EXPECT_EQ(Op().GetStatus(nullptr), kBadArgument);
}

TEST_F(Fields, AFailedStatusReadSaysWhichStepAndLeavesTheStatus) {
    FormattedKey();
    // The bio flag has to be 'Y' here, since any other value makes the status 1 whatever the
    // format flag holds.
    ASSERT_EQ(Op().WriteBioFlag('Y'), kOk);
    // Each field read costs two HSReadFile calls, one for the size and one for the contents.
    // Counted from this point the bio flag takes calls 1 and 2 and the format flag 3 and 4, so its
    // size query succeeds and its contents fail.
    ASSERT_EQ(control().FailCall("HSReadFile", 4, softkey::hs::HS_ERR_UNKNOWN), 0);  // the format flag's read
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
    pj::testing::TraceCapture traces(folder + "/debug.log");
    int status = -1;
    EXPECT_EQ(Op().GetStatus(&status), kTokenStepFailed);
    EXPECT_EQ(status, -1);
    pj::testing::ExpectTraceLines(traces,
                                  {"ReadContent 设备读取失败", "ReadFormatFlag 设备读取失败", "GetStatus 设备读取失败"});
    traces.Clear();
    ASSERT_TRUE(builder().RemoveFileKey(0));
    EXPECT_EQ(Op().GetStatus(&status), kKeyUnreachable);
    // A failure at the first flag is traced as VNKeyGetStatus, one at the format flag as
    // GetStatus. The result differs too: a device that cannot be opened gives kKeyUnreachable, a
    // failed read kTokenStepFailed.
    pj::testing::ExpectTraceLines(traces,
                                  {"ReadContent 设备打开失败", "ReadBioFlag 设备读取失败", "VNKeyGetStatus 设备读取失败"});
    ExpectDeviceClosed();
}

// The hash field is 40 bytes wide but holds 32 digits, and the remaining 8 NULs take part in the
// comparison. One stray byte at index 36 is enough for a mismatch, so callers have to pass a
// zero-padded buffer.
TEST_F(Fields, CheckHashComparesAllFortyBytes) {
    FormattedKey();
    char unitId[40] = {};
    char userId[240] = {};
    ASSERT_EQ(Op().DeviceInit(1, unitId, userId), kOk);
    char same[40] = "160099D615E91B9FA4C8E74DCF5507A8";  // and 8 NULs
    char other[40] = "160099D615E91B9FA4C8E74DCF5507A8";
    other[36] = 'x';  // beyond the 32 digits
    unsigned char equal = 7;
    ASSERT_EQ(Op().CheckHash(same, &equal), kOk);
    EXPECT_EQ(equal, 1);
    ASSERT_EQ(Op().CheckHash(other, &equal), kOk);
    EXPECT_EQ(equal, 0);
    ASSERT_TRUE(builder().RemoveFileKey(0));
    equal = 7;
    EXPECT_EQ(Op().CheckHash(same, &equal), kKeyUnreachable);
    // The answer is left alone when the key cannot be read, so it means something only after kOk.
    EXPECT_EQ(equal, 7);
}

TEST_F(Fields, ASerialIsReadIntoAnAreaOfOurOwnAndAnEmptyOneIsAFailure) {
    char serial[token::kSerialBufferSize];
    std::memset(serial, '#', sizeof(serial));
    control().ClearCallLog();
    // A missing key gives kTokenStepFailed here, while the field operations answer kKeyUnreachable
    // in the same situation.
    EXPECT_EQ(Op().ReadSerial(serial), kTokenStepFailed);  // no key: before the buffer is looked at
    EXPECT_EQ(serial[0], '#');

    ASSERT_TRUE(builder().FileKey(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "123456"));
    ASSERT_EQ(Op().ReadSerial(serial), kOk);
    EXPECT_STREQ(serial, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // The serial has 32 characters, at 0 to 31, and its NUL is at 32, so index 33 is the first
    // byte that must keep its filling.
    EXPECT_EQ(serial[33], '#');  // the text and its NUL, nothing more

    control().ClearCallLog();
    // The null buffer is noticed only after the device is open, so the early return still has to
    // close it. HSGetSerial is not reached.
    EXPECT_EQ(Op().ReadSerial(nullptr), kBadArgument);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSDisconnectDev"}));

    ASSERT_EQ(control().FailCall("HSGetSerial", 1, softkey::hs::HS_ERR_UNKNOWN), 0);
    std::memset(serial, '#', sizeof(serial));
    EXPECT_EQ(Op().ReadSerial(serial), softkey::hs::HS_ERR_UNKNOWN);  // the driver's own value
    EXPECT_EQ(serial[0], '#');
    ExpectDeviceClosed();
}

TEST_F(Fields, ASerialLeftUnwrittenByASuccessIsNoSerial) {
    ASSERT_TRUE(builder().FileKey(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "123456"));
    char serial[64];
    std::memset(serial, '#', sizeof(serial));
    control().ClearCallLog();
    ASSERT_EQ(control().HostileCall("HSGetSerial", 1, 1), 0);  // success, nothing written
    EXPECT_EQ(Op().ReadSerial(serial), kTokenStepFailed);
    EXPECT_EQ(serial[0], '#');
    // Without this check the test could pass for another reason than the injected answer. The read
    // after it succeeds, which shows that the fault held for one call only.
    EXPECT_NE(control().CallLog().find("injected"), std::string::npos) << "the fault was met";
    ExpectDeviceClosed();
    ASSERT_EQ(Op().ReadSerial(serial), kOk);
    EXPECT_STREQ(serial, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

TEST_F(Fields, WholeRecordsKeepWhatTheyDoNotOwn) {
    token::KeyInfoImage image{};
    // Neighbouring bytes differ, and the pattern repeats only after 256 bytes, as 7 is odd: byte 6
    // is 45 and byte 400 is 2803 mod 256 = 243. Bytes copied to a wrong offset are thus likely to
    // show.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7 + 3);
    KeyWithImage(image);
    token::KeyBaseInfo base{};
    ASSERT_EQ(Op().ReadKeyBaseInfo(&base), kOk);
    base.lockFlag = true;
    // Changed on purpose although WriteKeyBaseInfo does not store it: bytes 6 to 9 must keep their
    // old contents, while WriteKeyInfo below does write the value.
    base.reservedValue = 7;
    std::strcpy(base.userId, "changed holder");
    ASSERT_EQ(Op().WriteKeyBaseInfo(base), kOk);
    std::string expected = AsText(image);
    token::KeyInfoImage patched = image;
    token::PatchKeyBase(patched, base, false);
    EXPECT_EQ(KeyFile(1), AsText(patched));
    EXPECT_EQ(KeyFile(1).substr(6, 4), expected.substr(6, 4));    // reserved value kept
    EXPECT_EQ(KeyFile(1).substr(400), expected.substr(400));      // seal entries kept

    token::KeyInfoRecord record{};
    ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
    record.base.reservedValue = 7;
    ASSERT_EQ(Op().WriteKeyInfo(record), kOk);
    // The value is stored low byte first. The explicit length of 4 is needed because the literal
    // contains NULs, at which the string would otherwise end.
    EXPECT_EQ(KeyFile(1).substr(6, 4), std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(KeyFile(1).substr(400), expected.substr(400));
    ExpectDeviceClosed();
}

// The blank key opens, so the answer is kTokenStepFailed and not kKeyUnreachable. The writes fail
// as well instead of creating file 1, as the empty list of files confirms.
TEST_F(Fields, AKeyWithoutItsInformationFileFailsEveryFieldAtTheSizeQuery) {
    BlankKey();
    unsigned char flag = 0;
    int value = 0;
    char text[240] = {};
    token::KeyInfoRecord record{};
    token::KeyBaseInfo base{};
    EXPECT_EQ(Op().ReadBioFlag(&flag), kTokenStepFailed);
    EXPECT_EQ(Op().WriteLockFlag('Y'), kTokenStepFailed);
    EXPECT_EQ(Op().ReadErrorTimes(&value), kTokenStepFailed);
    EXPECT_EQ(Op().WriteMode(1), kTokenStepFailed);
    EXPECT_EQ(Op().ReadUserId(text), kTokenStepFailed);
    EXPECT_EQ(Op().ReadKeyInfo(&record), kTokenStepFailed);
    EXPECT_EQ(Op().ReadKeyBaseInfo(&base), kTokenStepFailed);
    EXPECT_EQ(Op().WriteKeyInfo(record), kTokenStepFailed);
    EXPECT_EQ(KeyFileNumbers(), std::vector<std::uint32_t>{});
    ExpectDeviceClosed();
}

// The record asks for 1024 bytes from offset 0 and the file has 1023, so the bounds rule refuses
// it. The bio flag needs only byte 0 and is unaffected.
TEST_F(Fields, AShortKeyInformationFileDoesNotParse) {
    BlankKey();
    ASSERT_TRUE(builder().FileKeyFile(0, 1, std::string(1023, 'Y')));
    token::KeyInfoRecord record{};
    EXPECT_EQ(Op().ReadKeyInfo(&record), kBadArgument);  // beyond the end of the file
    unsigned char flag = 0;
    EXPECT_EQ(Op().ReadBioFlag(&flag), kOk);  // a field inside it still reads
    EXPECT_EQ(flag, 'Y');
}

TEST_F(Fields, ReadKeyInfoTracesThroughTheLogSink) {
    FormattedKey();
    std::string file = KeyFile(1);
    file[token::SealEntryOffset(102) + token::kEntryInUseAt] = 'Y';
    ASSERT_TRUE(builder().fileKeys().WriteFile(0, 1, reinterpret_cast<const std::uint8_t*>(file.data()), 1024) ==
                softkey::store::Status::Ok);
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_sink");
    const std::string sinkFile = folder + "/sink.log";
    // The sink is named by an environment variable, which is set just around the call and removed
    // again, so that only this one ReadKeyInfo writes to the file.
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", sinkFile.c_str());
    token::KeyInfoRecord record{};
    ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
    EXPECT_TRUE(record.slots[1].inUse);
    std::vector<std::string> expected = {"CHDKeyOperator::ReadKeyInfo--------------1",
                                         "CHDKeyOperator::ReadKeyInfo--------------2"};
    // Ten slots give two lines each, 22 lines with the two before them. Slot 102 has index 1 and
    // is the only one in use, hence the single "1".
    for (int k = 0; k < 10; ++k) {
        expected.push_back("CHDKeyOperator::ReadKeyInfo--------------3");
        expected.push_back(std::string("CHDKeyOperator::ReadKeyInfo--------------4：：") + (k == 1 ? "1" : "0"));
    }
    std::ifstream in(sinkFile, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The file is opened in binary mode, so a carriage return before the line feed would stay
        // in the text and spoil the comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace pj::huada::testing
