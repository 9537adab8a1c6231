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

TEST(SkfMissingDriver, PinManagementWithoutTheDriverReachesNoKey) {
    CGMKeyOperator op("/nonexistent/folder/GEA.dll");
    ULONG most = 0, left = 0;
    bool byDefault = false;
    EXPECT_EQ(op.ReadUserPinInfo(&most, &left, &byDefault), kKeyUnreachable);
    EXPECT_EQ(op.ChangeUserPin("123456", "654321"), kKeyUnreachable);
    EXPECT_EQ(op.UnblockUserPin("123456", "654321"), kKeyUnreachable);
    EXPECT_FALSE(op.LastPinAnswer().answered);
}

}  // namespace
}  // namespace pj::skf
