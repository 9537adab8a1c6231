// The file-API operator when "HD_HardAPI.dll" cannot be found: built all the same, it says so
// once, and every operation that needs the key reports a failed connect; the operations that need
// no key, and the argument checks that come before the key is asked, answer as always. This
// program runs with a library search path that holds no such library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "huada/HDKeyOperator.h"
#include "support/TraceCapture.h"
#include "token/ResultCodes.h"

namespace pj::huada {
namespace {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

// The tests here need no key fixture, since no connect can succeed. Each builds its own operator,
// so no mode, PIN or pending date carries over from one test to the next.
class NoDriver : public ::testing::Test {
protected:
    std::string Folder() {
        // The running test's name keeps each trace file in a folder of its own. GoogleTest has a
        // current test only while one runs, so Folder must be called from inside a test.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return pj::testing::ScratchFolder(std::string("huada_no_driver_") + info->name());
    }
};

TEST_F(NoDriver, TheOperatorIsBuiltAndSaysOnceThatTheLibraryIsMissing) {
    // The capture has to exist before the operator, because the lines of the constructor are part
    // of what is checked. The inner block then destroys the operator while the capture is still
    // listening.
    pj::testing::TraceCapture traces(Folder() + "/debug.log");
    {
        CHDKeyOperator op;
        EXPECT_FALSE(op.Driver().Loaded());
        pj::testing::ExpectTraceLines(traces, {"SKF_HardSDK.dll.dll加载失败......", "构造函数"});
        traces.Clear();
    }
    pj::testing::ExpectTraceLines(traces, {"析构函数"});
}

TEST_F(NoDriver, EveryDeviceOperationReportsAFailedConnect) {
    CHDKeyOperator op;
    // Here the operator is built first, which keeps its load failure and constructor lines out of
    // the three expected below, one for each call.
    pj::testing::TraceCapture traces(Folder() + "/debug.log");
    EXPECT_EQ(op.IsExist(), kTokenStepFailed);
    EXPECT_EQ(op.VerifyUserKeyPin("123456"), kKeyUnreachable);
    EXPECT_EQ(op.LowFormat(), kKeyUnreachable);
    pj::testing::ExpectTraceLines(traces, {"设备不存在", "设备打开失败", "LowFormat 设备打开失败"});

    // The outputs start with values no successful read is expected to give, so an unchanged value
    // shows that the failed call wrote nothing. GetFreeSize and ReadSealNum differ: they set their
    // output to 0 even when the connect fails.
    unsigned char flag = 0x77;
    EXPECT_EQ(op.ReadBioFlag(&flag), kKeyUnreachable);
    EXPECT_EQ(flag, 0x77);
    EXPECT_EQ(op.WriteLockFlag('Y'), kKeyUnreachable);
    int value = -5;
    EXPECT_EQ(op.ReadMode(&value), kKeyUnreachable);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(op.GetStatus(&value), kKeyUnreachable);
    EXPECT_EQ(value, -5);
    token::KeyInfoRecord record{};
    record.base.userMode = 9;
    EXPECT_EQ(op.ReadKeyInfo(&record), kKeyUnreachable);
    EXPECT_EQ(record.base.userMode, 9);
    EXPECT_EQ(op.WriteKeyInfo(record), kKeyUnreachable);
    std::uint32_t size = 99;
    EXPECT_EQ(op.GetFreeSize(&size), kKeyUnreachable);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(op.GetFileSize(1, &size), kKeyUnreachable);
    char serial[token::kSerialBufferSize] = "untouched";
    EXPECT_EQ(op.ReadSerial(serial), kTokenStepFailed);
    EXPECT_STREQ(serial, "untouched");
    int count = -1;
    EXPECT_EQ(op.ReadSealNum(&count), kKeyUnreachable);
    EXPECT_EQ(count, 0);
    std::uint32_t length = 0;
    // A null buffer together with a length passes the argument check, so this failure comes from
    // the connect. A buffer with length 0 is refused as a bad argument in the next test.
    EXPECT_EQ(op.ReadSealData(101, nullptr, &length), kTokenStepFailed);
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(op.WriteSealData("seal", "2030-01-01", gif, sizeof(gif)), kKeyUnreachable);
    EXPECT_EQ(op.DelSealData(101), kKeyUnreachable);
    char unitId[40] = {};
    char userId[240] = {};
    EXPECT_EQ(op.DeviceInit(1, unitId, userId), kKeyUnreachable);
    EXPECT_EQ(op.CheckSealValidity(101), kTokenStepFailed);
    EXPECT_FALSE(op.IsUserExist(1));
    EXPECT_EQ(op.CurrentDeviceIndex(), 0);
    EXPECT_EQ(op.DeviceHandle(), nullptr);
}

// Seal numbers run from 101 to 110, so 100 and 111 are refused. Seal 109 is in range, but its
// entry is cut by the end of the file: only 8 bytes of its last time fit, and its seal time lies
// wholly beyond.
TEST_F(NoDriver, ArgumentsAreCheckedBeforeTheKeyIsAsked) {
    CHDKeyOperator op;
    char text[256] = {};
    std::uint32_t length = 0;
    char unitId[40] = {};
    char userId[240] = {};
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"ReadSealName 100", op.ReadSealName(100, text)},
        {"ReadSealName 111", op.ReadSealName(111, text)},
        {"ReadSealTime null", op.ReadSealTime(101, nullptr)},
        {"WriteSealTime 110", op.WriteSealTime(110, "2030-01-01 00:00:00")},
        {"WriteSealTime 109 (beyond the file)", op.WriteSealTime(109, "2030-01-01 00:00:00")},
        {"ReadLastTime 100", op.ReadLastTime(100, text)},
        {"WriteLastTime 109 (beyond the file)", op.WriteLastTime(109, "2030-01-01")},
        {"ReadSealData 111", op.ReadSealData(111, nullptr, &length)},
        {"ReadSealData with a buffer of length 0", op.ReadSealData(101, reinterpret_cast<unsigned char*>(text), &length)},
        {"ReadSealData without a length", op.ReadSealData(101, nullptr, nullptr)},
        {"DelSealData 100", op.DelSealData(100)},
        {"WriteMode 4", op.WriteMode(4)},
        {"WriteErrorTimes 6", op.WriteErrorTimes(6)},
        {"DeviceInit mode 4", op.DeviceInit(4, unitId, userId)},
        {"DeviceInit mode -1", op.DeviceInit(-1, unitId, userId)},
        {"ReadHash null", op.ReadHash(nullptr)},
        {"WriteUnitId null", op.WriteUnitId(nullptr)},
        {"ReadTimeControl null", op.ReadTimeControl(nullptr)},
        {"CheckHash null", op.CheckHash(nullptr, nullptr)},
    };
    // The calls have already run while the table was filled. With no driver, kBadArgument rather
    // than kKeyUnreachable proves that the argument was checked before the connect.
    for (const Case& c : cases) EXPECT_EQ(c.result, kBadArgument) << c.what;
    // These two answer a bad argument with kTokenStepFailed instead. For CheckSealValidity that is
    // also the result of a failed connect, so the code alone does not tell the two apart.
    EXPECT_EQ(op.SetStartAndLastTime(nullptr), kTokenStepFailed);
    EXPECT_EQ(op.CheckSealValidity(111), kTokenStepFailed);
}

TEST_F(NoDriver, ALongPinIsRefusedWithoutAConnect) {
    CHDKeyOperator op;
    pj::testing::TraceCapture traces(Folder() + "/debug.log");
    // The limit lies between these lengths: 63 characters still lead to a connect attempt, 64 do
    // not. The trace confirms it, with one line for the failed open and two for the refused PINs,
    // null included.
    const std::string longest(63, '7');
    const std::string tooLong(64, '7');
    EXPECT_EQ(op.VerifyUserKeyPin(longest.c_str()), kKeyUnreachable);  // asked of the key
    EXPECT_EQ(op.VerifyUserKeyPin(tooLong.c_str()), kTokenStepFailed);  // refused here
    EXPECT_EQ(op.VerifyUserKeyPin(nullptr), kTokenStepFailed);
    pj::testing::ExpectTraceLines(traces, {"设备打开失败", "证书口令不正确", "证书口令不正确"});
}

TEST_F(NoDriver, NamesAndTheOperationsThatNeedNoKey) {
    CHDKeyOperator op;
    char name[100];
    // Filling the buffer first means the name ends correctly only if GetDeviceName writes the
    // terminator itself. The length of 10 counts bytes: four for the two GBK characters and six
    // for the letters.
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(op.GetDeviceName(name), 10);
    EXPECT_EQ(std::string(name), "\xBB\xAA\xB4\xF3UsbKey");  // 华大UsbKey in GBK
    EXPECT_STREQ(op.GetProviderName(), "CIDC Cryptographic Service Provider For CFCA v1.0");
    EXPECT_EQ(op.GetDeviceName(nullptr), 0);
    EXPECT_FALSE(op.ReservedA());
    EXPECT_FALSE(op.ReservedB());
    EXPECT_EQ(op.ReservedC(), 1);
    EXPECT_EQ(op.ReservedD(3, 4), 0);
    EXPECT_EQ(op.ReservedE(3, 4), 0);
    EXPECT_EQ(op.RawSigner(), nullptr);
    EXPECT_EQ(op.CurrentUserMode(), token::kUserModeCommon);
    EXPECT_STREQ(op.RememberedPin(), "");
    op.CloseConnection();
    EXPECT_EQ(op.DeviceHandle(), nullptr);

    // Only the first ten characters are kept. The shorter text set afterwards replaces the whole
    // value, so nothing of "-06-30" remains behind "2027".
    EXPECT_EQ(op.SetStartAndLastTime("2027-06-30 and more"), kOk);
    EXPECT_STREQ(op.PendingLastTime(), "2027-06-30");
    EXPECT_EQ(op.SetStartAndLastTime("2027"), kOk);
    EXPECT_STREQ(op.PendingLastTime(), "2027");
}

TEST_F(NoDriver, SwitchUserModeSelectsTheDeviceOfTheModeAndSaysWhich) {
    CHDKeyOperator op;
    pj::testing::TraceCapture traces(Folder() + "/debug.log");
    // Modes 7 and 0 both give the unknown-mode line, so five switches write five lines. The last
    // one, 0, is the mode and device index checked next.
    for (int mode : {1, 2, 3, 7, 0}) op.SwitchUserMode(mode);
    EXPECT_EQ(op.CurrentUserMode(), 0);
    EXPECT_EQ(op.CurrentDeviceIndex(), op.DeviceIndexForMode(0));
    EXPECT_EQ(op.DeviceIndexForMode(7), op.DeviceIndexForMode(0));  // both are the unknown mode
    pj::testing::ExpectTraceLines(traces, {"切换到用户模式", "切换到管理员模式", "切换到超级管理员模式",
                                           "切换到未知用户模式", "切换到未知用户模式"});
}

TEST_F(NoDriver, ProviderOperationsFailAndTouchNoOutput) {
    CHDKeyOperator op;
    std::vector<unsigned char> out(64, 0xEE);
    // All four calls that take a length share this one, so a single check at the end covers them.
    std::uint32_t length = 1234;
    EXPECT_EQ(op.ReadCert(out.data(), &length), token::kCryptoApiFailed);
    EXPECT_EQ(op.ReadCert(nullptr, &length), token::kCryptoApiFailed);
    EXPECT_EQ(op.GetPublicKey(nullptr, &length), token::kCryptoApiFailed);
    const unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(op.GetSignature(data, 3, out.data(), &length), token::kCryptoApiFailed);
    // Starts nonzero, so that the 0 found later must have been written by VerifySign.
    unsigned char valid = 0x55;
    EXPECT_EQ(op.VerifySign(data, 3, data, 3, data, 3, &valid), token::kCryptoApiFailed);
    EXPECT_EQ(length, 1234u);
    // The one output a failure does write: VerifySign's answer says "not valid" on every failure.
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xEE));
}

}  // namespace
}  // namespace pj::huada
