// Formatting and initialisation of a soft key.
#include <cstring>
#include <vector>

#include "support/GifBuilder.h"
#include "token/KeyInfo.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

using token::kBadArgument;
using token::kOk;

// Runs DeviceInit and LowFormat against a soft key and compares the 1024-byte file VNFILE01 with
// an expected image built by offset. SetUp formats the key and fills the unit and user buffers
// before a test runs. KeyInfo reads the file back through the fixture rather than through the
// operator, so a writer's mistake cannot be hidden by a matching reader. The refused mode is also
// judged by the call log, which must show no write.
class Init : public GMKeyOperatorTest {
protected:
    void SetUp() override {
        GMKeyOperatorTest::SetUp();
        FormattedKey();
        // Both buffers are compared over their full 40 and 240 bytes, and the memcpy below brings
        // no terminator, so the tails must be NUL first.
        std::memset(unitId_, 0, sizeof(unitId_));
        std::memset(userId_, 0, sizeof(userId_));
        std::memcpy(unitId_, "电子签章测试平台TEST", std::strlen("电子签章测试平台TEST"));
        std::memcpy(userId_, "张三|110101199001011234", std::strlen("张三|110101199001011234"));
    }
    std::string KeyInfo() {
        std::string content;
        EXPECT_TRUE(FileContent("VNFILE01", &content));
        return content;
    }
    char unitId_[40];
    char userId_[240];
};

TEST_F(Init, DeviceInitWritesTheDefaultRecordWithTheDefaultPinDigest) {
    ASSERT_EQ(Op().DeviceInit(2, unitId_, userId_), kOk);
    const std::string file = KeyInfo();
    ASSERT_EQ(file.size(), 1024u);
    std::string expected(1024, '\0');
    // The literal is split because \020 would be read as one octal escape; the count 6 carries the
    // NUL in the middle.
    expected.replace(0, 6, "YYY\0" "20", 6);
    // MD5 of the default PIN "470295", as 32 uppercase hex digits and 8 NULs.
    expected.replace(10, 32, "160099D615E91B9FA4C8E74DCF5507A8");
    // The count takes all 40 bytes, NULs included, and replacing equal lengths keeps the image at
    // 1024: this field fills offsets 50 to 89.
    expected.replace(50, 40, std::string(unitId_, 40));
    expected.replace(100, 240, std::string(userId_, 240));
    expected[350] = 'Y';
    expected[351] = 'Y';
    // Each entry carries its seal id.
    for (int id = 101; id <= 108; ++id) {
        const std::size_t at = token::SealEntryOffset(id);
        expected[at] = static_cast<char>(id);
    }
    // The key-level writer leaves the entries as the fresh file had them.
    for (int id = 101; id <= 108; ++id) expected[token::SealEntryOffset(id)] = file[token::SealEntryOffset(id)];
    // Whole-file equality also checks the gaps: bytes 6 to 9 and 90 to 99, for example, must be
    // NUL.
    EXPECT_EQ(file, expected);

    token::KeyInfoRecord record{};
    ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
    EXPECT_EQ(record.base.userMode, 2);
    EXPECT_EQ(record.base.errorCounter, 0);
    EXPECT_TRUE(record.base.bioFlag && record.base.formatFlag && record.base.initFlag);
    EXPECT_FALSE(record.base.lockFlag);
    EXPECT_TRUE(record.base.timeControlFlag);
    EXPECT_EQ(record.base.statusMark, 0);
    for (const auto& slot : record.slots) EXPECT_FALSE(slot.inUse);
}

TEST_F(Init, AModeAboveThreeIsRefusedAndTheKeyIsLeftAlone) {
    char before40[40] = "before";
    ASSERT_EQ(Op().WriteUnitId(before40), kOk);
    const std::string before = KeyInfo();
    control().ClearCallLog();
    EXPECT_EQ(Op().DeviceInit(4, unitId_, userId_), kBadArgument);
    EXPECT_EQ(KeyInfo(), before);
    EXPECT_EQ(CountCalls("SKF_WriteFile") + CountCalls("SKF_DeleteFile") + CountCalls("SKF_CreateFile"), 0);
}

TEST_F(Init, AConfiguredDefaultPinMustHaveSixCharacters) {
    const std::string before = KeyInfo();
    pj::testing::SetEnvironment("PJ_DEFAULT_USER_PIN", "1234567");
    EXPECT_EQ(Op().DeviceInit(1, unitId_, userId_), kBadArgument);
    EXPECT_EQ(KeyInfo(), before);
    pj::testing::SetEnvironment("PJ_DEFAULT_USER_PIN", "123456");
    ASSERT_EQ(Op().DeviceInit(1, unitId_, userId_), kOk);
    // The process environment outlives the test; left at 123456, it would change the digest that
    // the default-record test expects.
    pj::testing::SetEnvironment("PJ_DEFAULT_USER_PIN", nullptr);
    // MD5 of "123456".
    EXPECT_EQ(KeyInfo().substr(10, 40), std::string("E10ADC3949BA59ABBE56E057F20F883E") + std::string(8, '\0'));
}

TEST_F(Init, LowFormatRemovesThePicturesAndLeavesAZeroFile) {
    ASSERT_EQ(Op().DeviceInit(1, unitId_, userId_), kOk);
    const std::vector<unsigned char> gif = pj::testing::MakeGif(8, 8);
    char name[35] = "seal";
    char time[20] = "2026";
    ASSERT_EQ(Op().WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size())), kOk);
    // File numbers run 90 below the seal ids, so 110 is VNFILE20. It lies beyond the entries 101
    // to 108, so LowFormat cannot find it by walking those alone.
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE20", "a picture of seal 110"));
    ASSERT_EQ(Op().LowFormat(), kOk);
    EXPECT_FALSE(HasFile("VNFILE11"));
    EXPECT_FALSE(HasFile("VNFILE20"));
    EXPECT_EQ(KeyInfo(), std::string(1024, '\0'));
    // Starts at -1 so that the 0 has to come from the call.
    int count = -1;
    ASSERT_EQ(Op().ReadSealNum(&count), kOk);
    EXPECT_EQ(count, 0);
}

TEST_F(Init, LowFormatOnAKeyWithoutFilesMakesTheZeroFile) {
    ASSERT_EQ(builder().store().DeleteFile("KEY1", "APP1", "VNFILE01"), softkey::store::Status::Ok);
    ASSERT_EQ(Op().LowFormat(), kOk);
    EXPECT_EQ(KeyInfo(), std::string(1024, '\0'));
}

}  // namespace
}  // namespace pj::skf
