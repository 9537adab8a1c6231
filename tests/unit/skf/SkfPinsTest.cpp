// The SKF operator's user PIN for key management against a soft key: the key's answer to a PIN
// it refused, its tries, changing and unblocking the PIN, and nothing of a PIN in the call log.
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

TEST_F(GMKeyOperatorTest, ARefusedPinLeavesTheKeysAnswerAndItsTries) {
    StandardKey();
    EXPECT_FALSE(Op().LastPinAnswer().answered);
    struct Step {
        const char* pin;
        int result;
        ULONG driverResult;
        ULONG retries;
    };
    const Step steps[] = {
        {"000000", kTokenStepFailed, SAR_PIN_INCORRECT, 5},
        {"123456", kOk, SAR_OK, 6},
        {"000000", kTokenStepFailed, SAR_PIN_INCORRECT, 5},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Op().VerifyUserKeyPin(step.pin), step.result) << step.pin;
        const CGMKeyOperator::PinAnswer& answer = Op().LastPinAnswer();
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.result, step.driverResult);
        EXPECT_EQ(answer.retries, step.retries);
        ULONG most = 0, left = 0;
        bool byDefault = true;
        ASSERT_EQ(Op().ReadUserPinInfo(&most, &left, &byDefault), kOk);
        EXPECT_EQ(most, 6u);
        EXPECT_EQ(left, step.retries);
    }
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, ChangeAndUnblockGoThroughTheKeyAndKeepNoPinInTheLog) {
    StandardKey();
    control().ClearCallLog();
    EXPECT_EQ(Op().ChangeUserPin("wrong-old", "654321"), kTokenStepFailed);
    EXPECT_EQ(Op().LastPinAnswer().result, SAR_PIN_INCORRECT);
    EXPECT_EQ(Op().LastPinAnswer().retries, 5u);
    EXPECT_EQ(Op().ChangeUserPin("123456", "new-one-65"), kOk);
    EXPECT_EQ(Op().VerifyUserKeyPin("new-one-65"), kOk);
    // The administrator PIN of the standard key is the user PIN it was made with.
    EXPECT_EQ(Op().UnblockUserPin("wrong-admin", "unblocked-77"), kTokenStepFailed);
    EXPECT_EQ(Op().UnblockUserPin("123456", "unblocked-77"), kOk);
    EXPECT_EQ(Op().VerifyUserKeyPin("unblocked-77"), kOk);
    EXPECT_EQ(CountCalls("SKF_ChangePIN"), 2);
    EXPECT_EQ(CountCalls("SKF_UnblockPIN"), 2);
    const std::string log = control().CallLog();
    for (const char* pin : {"wrong-old", "new-one-65", "wrong-admin", "unblocked-77"}) {
        EXPECT_EQ(log.find(pin), std::string::npos) << pin;
    }
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, PinsThatCannotBePresentedReachNoDriver) {
    StandardKey();
    control().ClearCallLog();
    const std::string tooLong(token::kRememberedPinCapacity, '1');
    EXPECT_EQ(Op().ChangeUserPin("123456", ""), kBadArgument);
    EXPECT_EQ(Op().ChangeUserPin(nullptr, "654321"), kBadArgument);
    EXPECT_EQ(Op().ChangeUserPin("123456", tooLong.c_str()), kBadArgument);
    EXPECT_EQ(Op().UnblockUserPin(tooLong.c_str(), "654321"), kBadArgument);
    EXPECT_FALSE(Op().LastPinAnswer().answered);
    EXPECT_EQ(CountCalls("SKF_ConnectDev"), 0);
    EXPECT_EQ(Op().ReadUserPinInfo(nullptr, nullptr, nullptr), kBadArgument);
}

// What the key said, read through the interface: the tries SKF_VerifyPIN reports with a wrong
// PIN, the lock when they run out, and a driver answer that is about no PIN.
TEST_F(GMKeyOperatorTest, TheKeysAnswerReadsAsARefusalOfNoFamily) {
    using Kind = token::PinRefusal::Kind;
    StandardKey();
    token::CUsbKeyBase& key = Op();
    EXPECT_TRUE(key.ManagesUserPin());
    EXPECT_EQ(key.LastPinRefusal().kind, Kind::NoAnswer);
    struct Step {
        const char* pin;
        ULONG injected;  // 0: the soft key answers itself
        Kind kind;
        long triesLeft;
        unsigned long left;  // as ReadUserPinTries then counts them
    };
    const Step steps[] = {
        {"000000", 0, Kind::Wrong, 5, 5},
        {"123456", 0, Kind::Accepted, -1, 6},
        // A refusal reported with no try left is the one that locked the PIN.
        {"123456", SAR_PIN_INCORRECT, Kind::Locked, 0, 6},
        {"123456", SAR_PIN_LEN_RANGE, Kind::Length, -1, 6},
        {"123456", SAR_FAIL, Kind::Other, -1, 6},
        {"000000", 0, Kind::Wrong, 5, 5},
        {"000000", 0, Kind::Wrong, 4, 4},
        {"000000", 0, Kind::Wrong, 3, 3},
        {"000000", 0, Kind::Wrong, 2, 2},
        {"000000", 0, Kind::Wrong, 1, 1},
        {"000000", 0, Kind::Locked, 0, 0},
        {"123456", 0, Kind::Locked, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.pin) + " " + std::to_string(step.injected));
        if (step.injected != 0) {
            ASSERT_EQ(control().FailCall("SKF_VerifyPIN", 1, step.injected), 0);
        }
        key.VerifyUserKeyPin(step.pin);
        const token::PinRefusal refusal = key.LastPinRefusal();
        EXPECT_EQ(refusal.kind, step.kind);
        EXPECT_EQ(refusal.triesLeft, step.triesLeft);
        token::UserPinTries tries;
        ASSERT_EQ(key.ReadUserPinTries(&tries), kOk);
        EXPECT_EQ(tries.most, 6u);
        EXPECT_EQ(tries.left, step.left);
    }
    // The administrator PIN sets a new user PIN with all its tries, through the interface too.
    EXPECT_EQ(key.UnblockUserPin("123456", "654321"), kOk);
    EXPECT_EQ(key.LastPinRefusal().kind, Kind::Accepted);
    EXPECT_EQ(key.ChangeUserPin("000000", "111111"), kTokenStepFailed);
    EXPECT_EQ(key.LastPinRefusal().kind, Kind::Wrong);
    EXPECT_EQ(key.LastPinRefusal().triesLeft, 5);
    EXPECT_EQ(key.ReadUserPinTries(nullptr), kBadArgument);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, TheDeviceTextsComeFromTheDeviceInformation) {
    StandardKey();
    token::CUsbKeyBase& key = Op();
    token::DeviceTexts texts;
    ASSERT_EQ(key.ReadDeviceTexts(&texts), kOk);
    // The soft key's device information names its maker, and its label is the device's name.
    EXPECT_EQ(texts.manufacturer, "SoftKey");
    EXPECT_EQ(texts.label, "KEY1");
    EXPECT_EQ(key.ReadDeviceTexts(nullptr), kBadArgument);
    // No certificate read yet, so no container is named.
    EXPECT_EQ(key.CertificateContainer(), "");
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

// A free slot's picture file (one a write that did not finish left) is found under its own
// connection, and the family keeps plain pictures.
TEST_F(GMKeyOperatorTest, APictureFileIsMeasuredWithoutAnEntryCountingIt) {
    FormattedKey();
    ASSERT_TRUE(builder().File("KEY1", "APP1", CGMKeyOperator::OwnFileName(102), "left over"));
    token::CUsbKeyBase& key = Op();
    std::uint32_t size = 0;
    EXPECT_EQ(key.ReadPictureFileSize(102, &size), kOk);
    EXPECT_EQ(size, 9u);
    EXPECT_NE(key.ReadPictureFileSize(103, &size), kOk);
    std::uint32_t freeSpace = 0;
    EXPECT_EQ(key.GetFreeSize(&freeSpace), kOk);
    EXPECT_GT(freeSpace, 0u);
    EXPECT_TRUE(key.StoresPlainPictures());
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST(SkfMissingDriver, PinManagementWithoutTheDriverReachesNoKey) {
    CGMKeyOperator op("/nonexistent/folder/GEA.dll");
    ULONG most = 0, left = 0;
    bool byDefault = false;
    EXPECT_EQ(op.ReadUserPinInfo(&most, &left, &byDefault), kKeyUnreachable);
    EXPECT_EQ(op.ChangeUserPin("123456", "654321"), kKeyUnreachable);
    EXPECT_EQ(op.UnblockUserPin("123456", "654321"), kKeyUnreachable);
    EXPECT_FALSE(op.LastPinAnswer().answered);
    token::CUsbKeyBase& key = op;
    token::UserPinTries tries;
    token::DeviceTexts texts;
    EXPECT_EQ(key.ReadUserPinTries(&tries), kKeyUnreachable);
    EXPECT_EQ(key.ReadDeviceTexts(&texts), kKeyUnreachable);
    EXPECT_EQ(key.LastPinRefusal().kind, token::PinRefusal::Kind::NoAnswer);
}

}  // namespace
}  // namespace pj::skf
