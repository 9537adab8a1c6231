// The Huada operator's device and files on soft keys: the driver found by bare name, the
// device opened and closed by every operation, the bounds rule of the file primitives, the PIN,
// format and initialisation, and the user-mode search over device numbers 0 to 3.
#include <cstring>
#include <string>
#include <vector>

#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

using Device = FileKeyTest;

// Runs one file-API operator against soft keys in a store and judges its operations from outside:
// by result code, by the driver calls logged and by the files left on the key. Op() hands out the
// operator, creating it on first use, and DropOperator destroys it; builder() changes keys behind
// its back and control() keeps the call log. A test seeds its key, clears the log, calls the
// operator and compares. That order matters, since earlier calls or traces would otherwise be
// counted. The user-mode tests add one more state: the device index the operator works on.
TEST_F(Device, TheDriverFoundByNameIsTheInstalledCopyWithEveryEntry) {
    const HSFunctionTable& fn = Op().Driver().Functions();
    ASSERT_TRUE(Op().Driver().Loaded());
    // The same module the control interface was loaded from by path.
    const std::pair<const void*, const char*> entries[] = {
        {reinterpret_cast<const void*>(fn.HSConnectDev), "HSConnectDev"},
        {reinterpret_cast<const void*>(fn.HSDisconnectDev), "HSDisconnectDev"},
        {reinterpret_cast<const void*>(fn.HSErase), "HSErase"},
        {reinterpret_cast<const void*>(fn.HSCreateFile), "HSCreateFile"},
        {reinterpret_cast<const void*>(fn.HSWriteFile), "HSWriteFile"},
        {reinterpret_cast<const void*>(fn.HSReadFile), "HSReadFile"},
        {reinterpret_cast<const void*>(fn.HSDeleteFile), "HSDeleteFile"},
        {reinterpret_cast<const void*>(fn.HSVerifyUserPin), "HSVerifyUserPin"},
        {reinterpret_cast<const void*>(fn.HSGetSerial), "HSGetSerial"},
        {reinterpret_cast<const void*>(fn.HSGetTotalSize), "HSGetTotalSize"},
        {reinterpret_cast<const void*>(fn.HSGetFreeSize), "HSGetFreeSize"},
    };
    // Equal addresses prove that both lookups ended in one loaded module. A second copy of the
    // driver would have its own call log and faults, and the other tests would then observe the
    // wrong one.
    for (const auto& [address, name] : entries) {
        EXPECT_NE(address, nullptr) << name;
        EXPECT_EQ(address, control().Symbol(name)) << name;
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{});  // loading calls nothing
}

// The call log shows how presence is decided: a connect that succeeds is followed by a disconnect,
// a connect that fails by nothing, as there is no handle to give back.
TEST_F(Device, PresenceOpensAndClosesTheCurrentDeviceOnly) {
    control().ClearCallLog();
    EXPECT_EQ(Op().IsExist(), kTokenStepFailed);
    EXPECT_EQ(Calls(), std::vector<std::string>{"HSConnectDev"});
    BlankKey(1);
    EXPECT_EQ(Op().IsExist(), kTokenStepFailed);  // number 0 is asked, not 1
    BlankKey(0);
    control().ClearCallLog();
    EXPECT_EQ(Op().IsExist(), kOk);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSDisconnectDev"}));
    ExpectDeviceClosed();
}

// A range is accepted when offset is below the file size and length is at most size minus offset.
// So 1023+0 passes in a file of 1024 bytes, while 1024+0 is refused although it asks for nothing.
// The size has to be known first, which is why a refused range still costs one HSReadFile.
TEST_F(Device, TheBoundsRuleOfReadContent) {
    token::KeyInfoImage image{};
    image[1023] = 'Z';
    image[0] = 'A';
    KeyWithImage(image);
    struct Case {
        std::uint32_t offset;
        std::uint32_t length;
        int result;
        int reads;  // HSReadFile calls: the size query, and the whole file when in bounds
        const char* copied;
    } cases[] = {
        {1023, 1, kOk, 2, "Z"},
        {0, 1, kOk, 2, "A"},
        {1023, 0, kOk, 2, ""},
        {0, 1024, kOk, 2, nullptr},
        {1024, 0, kBadArgument, 1, ""},
        {1024, 1, kBadArgument, 1, ""},
        {1, 1024, kBadArgument, 1, ""},
        {1000, 0xFFFFFFF0u, kBadArgument, 1, ""},  // no wrap-around
        {0xFFFFFFFFu, 2, kBadArgument, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        // One byte more than the file, filled with 0xEE, so that a byte written past the requested
        // range, or written at all on a refusal, shows up.
        std::vector<unsigned char> out(1025, 0xEE);
        control().ClearCallLog();
        EXPECT_EQ(Op().ReadContent(1, c.offset, c.length, out.data()), c.result);
        EXPECT_EQ(CountCalls("HSReadFile"), c.reads);
        ExpectDeviceClosed();
        if (c.copied != nullptr) {
            // The length of the expected text is also the index of the first byte that must be
            // untouched. For the empty text that is out[0], which covers both the zero-length read
            // and the refusals.
            const std::size_t n = std::strlen(c.copied);
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.copied);
            EXPECT_EQ(out[n], 0xEE);  // nothing beyond the range
        } else {
            EXPECT_EQ(std::string(out.begin(), out.begin() + 1024), AsText(image));
        }
    }
}

TEST_F(Device, WriteContentPatchesTheWholeFileInOneOpeningAndNeverCreatesIt) {
    BlankKey();
    const unsigned char byte = 'Q';
    EXPECT_EQ(Op().WriteContent(10, 1, &byte), kTokenStepFailed);  // no file 1: the size query fails
    EXPECT_EQ(KeyFileNumbers(), std::vector<std::uint32_t>{});

    ASSERT_TRUE(builder().FileKeyFile(0, 1, std::string(1024, '\0')));
    control().ClearCallLog();
    EXPECT_EQ(Op().WriteContent(1023, 1, &byte), kOk);
    // The size, then the file twice: the bytes that go back unpatched must be shown delivered.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSReadFile", "HSReadFile", "HSReadFile",
                                                 "HSWriteFile", "HSDisconnectDev"}));
    std::string expected(1024, '\0');
    expected[1023] = 'Q';
    EXPECT_EQ(KeyFile(1), expected);
    control().ClearCallLog();
    EXPECT_EQ(Op().WriteContent(1024, 1, &byte), kBadArgument);
    EXPECT_EQ(CountCalls("HSWriteFile"), 0);
    EXPECT_EQ(KeyFile(1), expected);
    ExpectDeviceClosed();
}

// The limit is inclusive: 1048576 bytes are accepted and 1048577 are not. The key gets 4 MiB of
// space because both pictures, a little over 2 MiB together, have to fit beside the information
// file.
TEST_F(Device, AFileLargerThanOneMebibyteIsNoFileOfOurs) {
    FormattedKey(0, 4u << 20);
    ASSERT_TRUE(builder().FileKeyFile(0, 105, "GIF89a", (1u << 20) + 1));
    ASSERT_TRUE(builder().FileKeyFile(0, 106, "GIF89a", 1u << 20));
    std::uint32_t size = 7;
    EXPECT_EQ(Op().GetFileSize(105, &size), kTokenStepFailed);
    // The caller's variable keeps its 7, so a failed size query leaves nothing that could be taken
    // for a size.
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(Op().GetFileSize(106, &size), kOk);
    EXPECT_EQ(size, 1u << 20);
    unsigned char first = 0;
    EXPECT_EQ(Op().ReadContent(105, 0, 1, &first), kTokenStepFailed);
    EXPECT_EQ(Op().ReadContent(106, 0, 1, &first), kOk);
    EXPECT_EQ(first, 'G');
    std::uint32_t length = 0;
    EXPECT_EQ(Op().ReadSealData(105, nullptr, &length), kTokenStepFailed);
    ExpectDeviceClosed();
}

// Free space is the total less the bytes of the files: 8192 - 1024 = 7168 with the information
// file alone, and 8192 - 1024 - 1000 = 6168 once file 101 is there.
TEST_F(Device, FreeSpaceShrinksAsFilesAreMadeAndDeletedFilesGo) {
    FormattedKey(0, 8192);
    std::uint32_t free = 0;
    ASSERT_EQ(Op().GetFreeSize(&free), kOk);
    EXPECT_EQ(free, 8192u - 1024u);
    ASSERT_TRUE(builder().FileKeyFile(0, 101, std::string(1000, 'x')));
    ASSERT_EQ(Op().GetFreeSize(&free), kOk);
    EXPECT_EQ(free, 8192u - 2024u);
    EXPECT_EQ(Op().DeleteFile(101), kOk);
    EXPECT_FALSE(HasKeyFile(101));
    EXPECT_EQ(Op().DeleteFile(101), kTokenStepFailed);
    ExpectDeviceClosed();
}

// Only a PIN the key has accepted replaces the remembered one. The retry counter is read from the
// store itself, and it stands one below its maximum because just one of the two attempts was
// wrong.
TEST_F(Device, AnAcceptedPinIsRememberedAndAWrongOneLeavesIt) {
    FormattedKey();
    EXPECT_EQ(Op().VerifyUserKeyPin("123456"), kOk);
    EXPECT_STREQ(Op().RememberedPin(), "123456");
    EXPECT_EQ(Op().VerifyUserKeyPin("654321"), kTokenStepFailed);
    EXPECT_STREQ(Op().RememberedPin(), "123456");
    ExpectDeviceClosed();
    softkey::store::FileKeyRecord record;
    ASSERT_TRUE(builder().LoadFileKey(0, record));
    EXPECT_EQ(record.user.retriesLeft, record.user.maxRetries - 1);

    // Locked: the right PIN is refused too, and the remembered one stays.
    ASSERT_TRUE(builder().SetFileKeyRetries(0, 0));
    EXPECT_EQ(Op().VerifyUserKeyPin("123456"), kTokenStepFailed);
    EXPECT_STREQ(Op().RememberedPin(), "123456");
}

TEST_F(Device, ThePinRememberedIsAtMostSixtyThreeCharactersAndALongerOneNeverReachesTheKey) {
    const std::string longest(63, '8');
    const std::string longer(64, '9');
    ASSERT_TRUE(builder().FileKey(0, "HD0000000001", longest, softkey::store::kDefaultTotalSpace, 6, true));
    EXPECT_EQ(Op().VerifyUserKeyPin(longest.c_str()), kOk);
    EXPECT_EQ(Op().RememberedPin(), longest);

    // The same key with a PIN of 64 characters, which it would accept.
    ASSERT_TRUE(builder().RemoveFileKey(0));
    ASSERT_TRUE(builder().FileKey(0, "HD0000000001", longer, softkey::store::kDefaultTotalSpace, 6, true));
    control().ClearCallLog();
    // The operator refuses this PIN by its length before it opens the device. The log is empty,
    // the earlier PIN stays remembered, and the unchanged retry counter confirms that no attempt
    // was spent on the key.
    EXPECT_EQ(Op().VerifyUserKeyPin(longer.c_str()), kTokenStepFailed);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(Op().RememberedPin(), longest);
    softkey::store::FileKeyRecord record;
    ASSERT_TRUE(builder().LoadFileKey(0, record));
    EXPECT_EQ(record.user.retriesLeft, record.user.maxRetries);
}

TEST_F(Device, APinNeverReachesATrace) {
    FormattedKey();
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
    // The capture has to start before the first Op() of this test, since the constructor's trace
    // is among the lines expected below.
    pj::testing::TraceCapture traces(folder + "/debug.log");
    Op().VerifyUserKeyPin("918273");
    Op().VerifyUserKeyPin("123456");
    // Destroys the operator while the capture still runs, so that the destructor's trace is
    // searched for the PINs as well.
    DropOperator();
    for (const std::string& line : traces.Lines()) {
        EXPECT_EQ(line.find("918273"), std::string::npos) << line;
        EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    }
    pj::testing::ExpectTraceLines(traces, {"构造函数", "证书口令不正确", "析构函数"});
}

// One connection covers erase, create and write, in that order: the erase removes file 1 along
// with the others, so it has to be created again before its 1024 zero bytes can be written.
TEST_F(Device, LowFormatLeavesOnlyAZeroedKeyInformationFile) {
    FormattedKey();
    ASSERT_TRUE(builder().FileKeyFile(0, 101, "picture"));
    ASSERT_TRUE(builder().FileKeyFile(0, 7, "other"));
    control().ClearCallLog();
    EXPECT_EQ(Op().LowFormat(), kOk);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSErase", "HSCreateFile", "HSWriteFile",
                                                 "HSDisconnectDev"}));
    EXPECT_EQ(KeyFileNumbers(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(KeyFile(1), std::string(1024, '\0'));
    token::KeyInfoRecord record{};
    // A zeroed file still parses. Its mode byte is NUL and not '0', and a byte that is not a digit
    // reads as mode 0.
    ASSERT_EQ(Op().ReadKeyInfo(&record), kOk);
    EXPECT_EQ(record.base.statusMark, 101);
    EXPECT_EQ(record.base.userMode, 0);
}

TEST_F(Device, DeviceInitRefusesAModeAboveThreeAndOtherwiseErasesAndInitialises) {
    FormattedKey();
    ASSERT_TRUE(builder().FileKeyFile(0, 101, "picture"));
    const std::string before = KeyFile(1);
    char unitId[40] = "platform";
    char userId[240] = "holder";
    control().ClearCallLog();
    // The mode is checked before anything else touches the key. Had the erase come first, a wrong
    // argument would have cost the user the files.
    EXPECT_EQ(Op().DeviceInit(4, unitId, userId), kBadArgument);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(KeyFile(1), before);
    EXPECT_TRUE(HasKeyFile(101));

    // Sets another user mode beforehand, to show that the initialisation still lands on key 0 and
    // leaves the operator on index 0.
    Op().SwitchUserMode(7);
    ASSERT_EQ(Op().DeviceInit(3, unitId, userId), kOk);
    EXPECT_EQ(KeyFileNumbers(), std::vector<std::uint32_t>{1});
    const std::string file = KeyFile(1);
    EXPECT_EQ(file, AsText(InitialisedImage(3, "platform", "holder")));
    EXPECT_EQ(file[4], '3');
    EXPECT_EQ(file.substr(10, 32), "160099D615E91B9FA4C8E74DCF5507A8");  // MD5 of 470295
    EXPECT_EQ(Op().CurrentDeviceIndex(), 0);
    ExpectDeviceClosed();
}

// ---- the user-mode search ---------------------------------------------------------------------

class UserModes : public FileKeyTest {
protected:
    // A formatted key whose mode digit is mode.
    void KeyOfMode(unsigned number, int mode) {
        token::KeyInfoImage image{};
        // The mode is stored as one ASCII digit, so mode 2 becomes the character '2'; the helper
        // is only meaningful for single-digit modes.
        image[token::kUserModeAt] = static_cast<unsigned char>('0' + mode);
        KeyWithImage(image, number);
    }
};

// Devices 2 and 3 both carry mode 1 and the lower number wins. Searching and switching are
// separate steps: IsUserExist notes index 2 for the mode, but the operator stays on 0 until
// SwitchUserMode is called.
TEST_F(UserModes, TheFirstDeviceOfTheModeIsNotedAndSwitchedTo) {
    KeyOfMode(0, 3);
    KeyOfMode(1, 2);
    KeyOfMode(2, 1);
    KeyOfMode(3, 1);
    EXPECT_TRUE(Op().IsUserExist(1));
    EXPECT_EQ(Op().DeviceIndexForMode(1), 2);
    EXPECT_EQ(Op().CurrentDeviceIndex(), 0);
    ExpectDeviceClosed();
    Op().SwitchUserMode(1);
    EXPECT_EQ(Op().CurrentDeviceIndex(), 2);
    EXPECT_EQ(Op().CurrentUserMode(), 1);
    char serial[token::kSerialBufferSize] = {};
    ASSERT_EQ(Op().ReadSerial(serial), kOk);
    EXPECT_STREQ(serial, "HD0000000003");  // the operations now work on device 2

    EXPECT_TRUE(Op().IsUserExist(3));
    EXPECT_EQ(Op().DeviceIndexForMode(3), 0);
    EXPECT_FALSE(Op().IsUserExist(0));  // every key's information is readable
    // The operator stood on device 2 before these two searches and is on 0 after them, so a caller
    // who wants the device of a mode has to switch again after searching.
    EXPECT_EQ(Op().CurrentDeviceIndex(), 0);
}

// For mode 0 a match takes effect at once: the current index equals the noted one without a call
// to SwitchUserMode. With a formatted key at 0 and a blank one at 2 the answer is 0, and without a
// key the search fails and the index stays 0.
TEST_F(UserModes, ModeZeroFindsAPresentKeyWhoseInformationCannotBeRead) {
    struct Case {
        const char* what;
        std::vector<unsigned> blank;  // keys without file 1
        std::vector<unsigned> formatted;
        bool found;
        int index;  // the device index for no mode and the current one
    } cases[] = {
        {"blank key at 0", {0}, {}, true, 0},
        {"blank key at 1, nothing at 0", {1}, {}, true, 1},
        {"formatted key at 0 (mode 0), blank at 2", {2}, {0}, true, 0},
        {"no key at all", {}, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one store, so the four device numbers are emptied before the keys of the
        // next case are made.
        for (unsigned n = 0; n < 4; ++n) builder().RemoveFileKey(n);
        for (unsigned n : c.blank) BlankKey(n);
        for (unsigned n : c.formatted) FormattedKey(n);
        // A new operator for each case, so that no index noted in the previous one survives. It is
        // created before the log is cleared and the capture begins, which keeps its construction
        // out of both.
        DropOperator();
        Op();
        control().ClearCallLog();
        const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
        pj::testing::TraceCapture traces(folder + "/debug.log");
        EXPECT_EQ(Op().IsUserExist(0), c.found);
        EXPECT_EQ(Op().DeviceIndexForMode(0), c.index);
        EXPECT_EQ(Op().CurrentDeviceIndex(), c.found ? c.index : 0);
        ExpectDeviceClosed();
        if (c.found && c.index == 1) {
            pj::testing::ExpectTraceLines(
                traces, {"CHDKeyOperator::FindDevice------------------1", "CHDKeyOperator::FindDevice::prmMode::0",
                         "CHDKeyOperator::FindDevice------------------1.0", "ReadContent 设备打开失败",
                         "ReadMode 设备读取失败", "设备不存在", "CHDKeyOperator::FindDevice------------------1.2",
                         "CHDKeyOperator::FindDevice------------------1.0", "ReadContent 设备读取文件长度失败",
                         "ReadMode 设备读取失败", "CHDKeyOperator::FindDevice------------------1.1"});
        }
    }
}

// A round begins with 1.0, and the one that misses on device 0 ends with 1.2. The matching round
// on device 1 goes on through 1.4 and 1.7, and 2 closes the search.
TEST_F(UserModes, TheSearchTracesEachRoundAndTheMatch) {
    KeyOfMode(0, 1);
    KeyOfMode(1, 2);
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
    Op();
    pj::testing::TraceCapture traces(folder + "/debug.log");
    EXPECT_TRUE(Op().IsUserExist(2));
    pj::testing::ExpectTraceLines(
        traces, {"CHDKeyOperator::FindDevice------------------1", "CHDKeyOperator::FindDevice::prmMode::2",
                 "CHDKeyOperator::FindDevice------------------1.0", "CHDKeyOperator::FindDevice------------------1.2",
                 "CHDKeyOperator::FindDevice------------------1.0", "CHDKeyOperator::FindDevice------------------1.2",
                 "CHDKeyOperator::FindDevice------------------1.4", "CHDKeyOperator::FindDevice------------------1.7",
                 "CHDKeyOperator::FindDevice------------------2"});
    traces.Clear();
    EXPECT_FALSE(Op().IsUserExist(3));
    if (pj::testing::TraceCapture::Available()) {
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // captured.
        ASSERT_FALSE(traces.Lines().empty());
        EXPECT_EQ(traces.Lines().back(), "CHDKeyOperator::FindDevice------------------2");
    }
}

}  // namespace
}  // namespace pj::huada::testing

namespace pj::huada::testing {
namespace {

// The lean path reads a whole file in one call into an area of its own; a driver that answers
// success without writing, or writes less than it reports, is not believed, and the default
// sequence reads the file instead. A file that happens to end in the area's fill costs the same
// fallback and is read right all the same.
TEST_F(Device, TheLeanReadBelievesNoMoreThanTheDriverShowsItWrote) {
    std::string endsInFill(300, 'x');
    endsInFill.back() = static_cast<char>(0xA5);
    const struct {
        const char* what;
        std::string content;
        bool hostile;
        std::size_t reads;  // HSReadFile calls
    } cases[] = {
        {"honest", "an ordinary file", false, 1},
        {"nothing written", "an ordinary file", true, 3},
        {"ends in the fill", endsInFill, false, 3},
        {"ends in the fill, nothing written", endsInFill, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        builder().RemoveFileKey(0);
        BlankKey();
        ASSERT_TRUE(builder().FileKeyFile(0, 101, c.content));
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
        if (c.hostile) {
            ASSERT_EQ(control().HostileCall("HSReadFile", 1, 1), 0);
        }
        control().ClearCallLog();
        CHDKeyOperator op(token::DriverCalls::Lean);
        op.BeginExportCall();
        std::vector<unsigned char> out(c.content.size(), 0);
        std::uint32_t got = 0;
        EXPECT_EQ(op.ReadContent(101, 0, static_cast<std::uint32_t>(out.size()), out.data(), &got), kOk);
        op.EndExportCall();
        EXPECT_EQ(std::string(out.begin(), out.end()), c.content);
        EXPECT_EQ(got, c.content.size());
        EXPECT_EQ(static_cast<std::size_t>(CountCalls("HSReadFile")), c.reads);
        EXPECT_EQ(op.DeviceHandle(), nullptr);
    }
}

}  // namespace
}  // namespace pj::huada::testing
