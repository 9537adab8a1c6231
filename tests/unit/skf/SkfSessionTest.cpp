// The SKF operator's session layer against a soft key: presence, the nesting rule, the kept
// device list, the PIN.
#include <fstream>
#include <sstream>

#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

// Drives the operator against a soft key and judges it by the driver calls it makes, the handles
// left open and the PIN it keeps. An operation connects, does its work and closes what it opened;
// inside an open SessionScope it uses the enclosing connection and leaves closing to that scope.
// The device list and the accepted PIN outlive a single operation. Tests that count calls clear
// the log first, so that building the key is not counted. IsExist answers 0 for a key that is
// present and 1 for none.
TEST_F(GMKeyOperatorTest, NoKeyMeansAbsentAndAPinCannotBeChecked) {
    EXPECT_EQ(Op().IsExist(), 1);
    EXPECT_EQ(Op().VerifyUserKeyPin("123456"), kTokenStepFailed);
}

TEST(SkfMissingDriver, AnOperatorWithoutItsDriverFindsNoKey) {
    CGMKeyOperator op("/nonexistent/folder/GEA.dll");
    EXPECT_EQ(op.IsExist(), 1);
    EXPECT_EQ(op.VerifyUserKeyPin("123456"), kTokenStepFailed);
    token::KeyInfoRecord record{};
    EXPECT_EQ(op.ReadKeyInfo(&record), kKeyUnreachable);
    std::uint32_t length = 0;
    EXPECT_EQ(op.ReadSealData(101, nullptr, &length), kOk);  // the size query needs no key
    // A fixed size, since no key can be asked here how large the picture is.
    EXPECT_EQ(length, 20480u);
}

TEST_F(GMKeyOperatorTest, PresentKeyIsConnectedAndClosedAgain) {
    StandardKey();
    control().ClearCallLog();
    EXPECT_EQ(Op().IsExist(), 0);
    EXPECT_EQ(CountCalls("SKF_ConnectDev"), 1);
    EXPECT_EQ(CountCalls("SKF_DisConnectDev"), 1);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, NestedOperationsShareOneConnectionAndCloseItOnce) {
    FormattedKey();
    control().ClearCallLog();
    // WriteKeyInfo reads and rewrites inside one connection.
    token::KeyInfoRecord record{};
    ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
    record.base.lockFlag = true;
    ASSERT_EQ(Op().WriteKeyInfo(record), kOk);
    // One connection per call made here: the read inside WriteKeyInfo shares the one already open,
    // otherwise this would be 3.
    EXPECT_EQ(CountCalls("SKF_ConnectDev"), 2);
    EXPECT_EQ(CountCalls("SKF_DisConnectDev"), 2);

    // An operation inside an enclosing connection leaves it open.
    control().ClearCallLog();
    {
        // The braces set when the connection ends: the checks for no disconnect must run while
        // outer lives, the count of 1 after it is gone.
        SessionScope outer(Op());
        ASSERT_EQ(outer.ConnectAndOpen(), kOk);
        ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
        EXPECT_EQ(Op().IsExist(), 0);
        EXPECT_EQ(CountCalls("SKF_DisConnectDev"), 0);
        EXPECT_EQ(CountCalls("SKF_CloseApplication"), 0);
    }
    EXPECT_EQ(CountCalls("SKF_ConnectDev"), 1);
    EXPECT_EQ(CountCalls("SKF_DisConnectDev"), 1);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, FailuresCloseWhatTheOperationOpened) {
    FormattedKey();
    ASSERT_EQ(control().FailCall("SKF_ReadFile", 1, SAR_FAIL), 0);
    token::KeyInfoRecord record{};
    EXPECT_EQ(Op().ReadKeyInfo(&record), kTokenStepFailed);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
    // Fails one step earlier than the read: the device is connected but no application is open, so
    // only the connection has to be closed.
    ASSERT_EQ(control().FailCall("SKF_OpenApplication", 1, SAR_FAIL), 0);
    EXPECT_EQ(Op().ReadKeyInfo(&record), kTokenStepFailed);
    EXPECT_EQ(control().OpenHandleCount(), 0u);
    // Each injected failure hits one call, and the same operator works again afterwards.
    EXPECT_EQ(Op().ReadKeyInfo(&record), kOk);
}

TEST_F(GMKeyOperatorTest, TheKeptDeviceListIsUsedUntilItsKeyIsGone) {
    StandardKey();
    control().ClearCallLog();
    ASSERT_EQ(Op().IsExist(), 0);
    ASSERT_EQ(Op().IsExist(), 0);
    EXPECT_EQ(CountCalls("SKF_EnumDev"), 2);  // size query and list, once
    // Only the list is kept, not the connection, so each IsExist connects anew.
    EXPECT_EQ(CountCalls("SKF_ConnectDev"), 2);

    // The listed key goes away and another one arrives: one failed connect, then a new list.
    ASSERT_EQ(builder().store().RemoveDevice("KEY1"), softkey::store::Status::Ok);
    ASSERT_TRUE(builder().Device("KEY2", "HT0000000002"));
    ASSERT_TRUE(builder().App("KEY2", "APP1", "123456"));
    control().ClearCallLog();
    ASSERT_EQ(Op().IsExist(), 0);
    // The first connect tries KEY1 from the kept list and fails, so it has no disconnect; the list
    // is then fetched by a size query and a read, and KEY2 answers.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SKF_ConnectDev", "SKF_EnumDev", "SKF_EnumDev", "SKF_ConnectDev",
                                                 "SKF_DisConnectDev"}));
    char serial[64] = {};
    ASSERT_EQ(Op().ReadSerial(serial), kOk);
    EXPECT_STREQ(serial, "HT0000000002");
}

TEST_F(GMKeyOperatorTest, AcceptedPinIsRememberedAndAWrongOneLeavesIt) {
    StandardKey();
    EXPECT_EQ(Op().VerifyUserKeyPin("123456"), kOk);
    EXPECT_STREQ(Op().RememberedPin(), "123456");
    EXPECT_EQ(Op().VerifyUserKeyPin("654321"), kTokenStepFailed);
    EXPECT_STREQ(Op().RememberedPin(), "123456");
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, APinNeverReachesATraceOrTheCallLog) {
    StandardKey();
    const std::string folder = pj::testing::ScratchFolder(testing::CurrentTestName(kScratchPrefix) + "_traces");
    const std::string sinkFile = folder + "/sink.log";
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", sinkFile.c_str());
    pj::testing::TraceCapture traces(folder + "/debug.log");
    {
        // The operator is destroyed before the sink is read, and it gets a wrong and a right PIN
        // so that both outcomes are searched.
        CGMKeyOperator op(DriverPathForTest().c_str());
        op.VerifyUserKeyPin("918273");  // wrong
        op.VerifyUserKeyPin("123456");  // right
        token::KeyInfoRecord record{};
        op.ReadKeyInfo(&record);
    }
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
    std::ifstream sink(sinkFile, std::ios::binary);
    std::stringstream sinkText;
    sinkText << sink.rdbuf();
    // Without this, a sink that received nothing would pass the searches below.
    EXPECT_NE(sinkText.str().find("VerifyUserKeyPin"), std::string::npos);  // the sink was listening
    for (const char* pin : {"918273", "123456"}) {
        EXPECT_EQ(sinkText.str().find(pin), std::string::npos) << pin;
        EXPECT_EQ(control().CallLog().find(pin), std::string::npos) << pin;
        for (const std::string& line : traces.Lines()) EXPECT_EQ(line.find(pin), std::string::npos) << line;
    }
}

TEST_F(GMKeyOperatorTest, UserModeSearchReadsTheModeByte) {
    FormattedKey();
    ASSERT_EQ(Op().WriteMode(2), kOk);
    EXPECT_TRUE(Op().IsUserExist(2));
    // The index counts from 0, so the only key present is 0.
    EXPECT_EQ(Op().DeviceIndexForMode(2), 0);
    EXPECT_FALSE(Op().IsUserExist(1));
    Op().SwitchUserMode(2);
    EXPECT_EQ(Op().CurrentUserMode(), 2);
    EXPECT_EQ(Op().CurrentDeviceIndex(), 0);
}

TEST_F(GMKeyOperatorTest, ProviderNameFollowsTheDriverFile) {
    struct Case {
        const char* path;
        const char* provider;
    } cases[] = {
        {"C:\\Program Files\\HTDriver\\30686\\GEA.dll", "HaiTai Cryptographic Service Provider 30686"},
        {"SKF_APP.dll", "HSIC SKF CSP For HD Provider"},
        {"skf_app.dll", ""},
        {"other.dll", ""},
    };
    for (const Case& c : cases) {
        CGMKeyOperator op(c.path);
        // Matching keeps case: SKF_APP.dll is known, while skf_app.dll gives an empty string, as
        // an unknown driver does.
        EXPECT_STREQ(op.GetProviderName(), c.provider) << c.path;
        // Starts as x so that the empty result must have been written by the call.
        char name[64] = "x";
        EXPECT_EQ(op.GetDeviceName(name), 0);
        EXPECT_STREQ(name, "");
    }
}

// The longest PIN the operator remembers for the re-authentication is 63 characters; a longer one
// is refused before the key is asked, though this key would take one of 64, so no try is spent.
TEST_F(GMKeyOperatorTest, APinLongerThanTheRememberedOneIsRefusedBeforeTheKeyIsAsked) {
    const std::string tooLong(64, '7');
    ASSERT_TRUE(builder().Device("KEY1", "HT0000000001"));
    ASSERT_TRUE(builder().App("KEY1", "APP1", tooLong));
    EXPECT_EQ(Op().VerifyUserKeyPin("123456"), kTokenStepFailed);  // a try is spent on a wrong PIN
    // 64 is the first length past the limit; 300 cut to one byte would be 44 and slip under 63.
    for (const std::string& pin : {tooLong, std::string(255, '7'), std::string(300, '7')}) {
        SCOPED_TRACE(pin.size());
        control().ClearCallLog();
        EXPECT_NE(Op().VerifyUserKeyPin(pin.c_str()), kOk);
        EXPECT_TRUE(Calls().empty());
        EXPECT_STREQ(Op().RememberedPin(), "");
    }
    softkey::store::AppRecord app;
    ASSERT_EQ(builder().store().LoadApp("KEY1", "APP1", app), softkey::store::Status::Ok);
    // The wrong PIN above left 5; had the key been asked and refused one of the long PINs, another
    // try would be gone.
    EXPECT_EQ(app.user.retriesLeft, 5u);
}

TEST_F(GMKeyOperatorTest, APinOfTheRememberedLengthIsCheckedAndKept) {
    const std::string longest(63, '7');
    ASSERT_TRUE(builder().Device("KEY1", "HT0000000001"));
    ASSERT_TRUE(builder().App("KEY1", "APP1", longest));
    EXPECT_EQ(Op().VerifyUserKeyPin(longest.c_str()), kOk);
    // Compares all 63 characters, so a PIN cut short when stored would show.
    EXPECT_EQ(Op().RememberedPin(), longest);
}

}  // namespace
}  // namespace pj::skf
