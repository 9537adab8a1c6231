// The log library stand-in, loaded by path: each call appends one formatted line to the file
// named by REVUZ_LOG_FILE and writes nothing without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "CompanionModule.h"
#include "support/Environment.h"

namespace {

using pj::testing::CompanionModule;

// cdecl and variadic, as the product calls it.
using ExtendOutputDebugStringFn = void (*)(const char* format, ...);

// Each test logs to a file in the scratch folder, chosen through the environment variable that the
// sink reads. Logged() returns that whole file, so comparisons cover every line written since the
// last removal.
class LogSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Loaded()) << module_.Path();
        sink_ = module_.Function<ExtendOutputDebugStringFn>("ExtendOutputDebugString");
        ASSERT_NE(sink_, nullptr);
        logFile_ = pj::testing::ScratchFolder() + "revuz.log";
        // The sink appends, so a file left by an earlier run would spoil the exact comparisons.
        pj::testing::RemoveFile(logFile_);
        pj::testing::SetEnvironment("REVUZ_LOG_FILE", logFile_.c_str());
    }
    void TearDown() override {
        // The environment belongs to the whole process; clearing the variable keeps later tests
        // from logging to this file.
        pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
        pj::testing::RemoveFile(logFile_);
    }

    std::string Logged() const { return pj::testing::ReadWholeFile(logFile_); }

    CompanionModule module_{"REVuz"};
    ExtendOutputDebugStringFn sink_ = nullptr;
    std::string logFile_;
};

TEST_F(LogSinkTest, FillsTwoFieldsInOrder) {
    sink_("%s---------%d", "CUsbKeyFactory::_GetSealCount", 1);
    EXPECT_EQ(Logged(), "CUsbKeyFactory::_GetSealCount---------1\n");
}

TEST_F(LogSinkTest, KeepsTheBytesOfEveryFieldKind) {
    // The product's own call forms: GBK texts in the format and in the values, signed longs.
    sink_("SKF_ConnectDev 耗时:%d,返回值:%ld", 16, -2147483647L - 1);
    sink_("CGMKeyDriverHelper...LoadDll...正在加载锁动态库:%s", "C:\\Program Files\\HTDriver\\30686\\GEA.dll");
    // The value exceeds the signed 32-bit range; read as signed it would print as -294967296.
    sink_("%s--------------%u", "CHDKeyOperator::ReadKeyInfo", 4000000000u);
    // With no further arguments the format must still be processed, turning the doubled sign into
    // one.
    sink_("100%%");
    EXPECT_EQ(Logged(),
              "SKF_ConnectDev 耗时:16,返回值:-2147483648\n"
              "CGMKeyDriverHelper...LoadDll...正在加载锁动态库:C:\\Program Files\\HTDriver\\30686\\GEA.dll\n"
              "CHDKeyOperator::ReadKeyInfo--------------4000000000\n"
              "100%\n");
}

TEST_F(LogSinkTest, WritesLinesOfAnyLength) {
    // Lengths just below, at and just above 512, and one far beyond, show that a line is neither
    // cut nor split. The brackets and newline add three bytes, so 511 gives a line of 514.
    for (const std::size_t length : {std::size_t{511}, std::size_t{512}, std::size_t{513}, std::size_t{70000}}) {
        // Starts each round with no file, so Logged() holds one line only.
        pj::testing::RemoveFile(logFile_);
        const std::string value(length, 'x');
        sink_("[%s]", value.c_str());
        EXPECT_EQ(Logged(), "[" + value + "]\n") << "value of " << length << " bytes";
    }
}

TEST_F(LogSinkTest, AppendsToWhatIsThere) {
    pj::testing::WriteWholeFile(logFile_, "earlier line\n");
    sink_("first %d", 1);
    sink_("second %s", "two");
    EXPECT_EQ(Logged(), "earlier line\nfirst 1\nsecond two\n");
}

// The library stays loaded while the variable changes, so a target remembered from the first call
// would fail here. The line sent while the variable is unset must appear in neither file.
TEST_F(LogSinkTest, FollowsTheVariableAtEveryCall) {
    const std::string otherFile = pj::testing::ScratchFolder() + "revuz-other.log";
    pj::testing::RemoveFile(otherFile);
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", otherFile.c_str());
    sink_("to the other %s", "file");
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
    sink_("to nowhere %d", 2);
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", logFile_.c_str());
    sink_("back %d", 3);

    EXPECT_EQ(pj::testing::ReadWholeFile(otherFile), "to the other file\n");
    EXPECT_EQ(Logged(), "back 3\n");
    // TearDown removes only logFile_, so this second file is removed here.
    pj::testing::RemoveFile(otherFile);
}

TEST_F(LogSinkTest, WritesNothingWithoutTheVariable) {
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
    sink_("dropped %s %d", "line", 1);
    // Checks for the file itself, since an empty file would read the same as a missing one.
    EXPECT_FALSE(pj::testing::FileExists(logFile_));
}

TEST_F(LogSinkTest, SurvivesAnUnwritableTargetAndANullFormat) {
    // The subfolder is not created, so the log file cannot be opened there. The call must simply
    // return, and its line is lost rather than kept for later.
    const std::string unwritable = pj::testing::ScratchFolder() + "no-such-folder/revuz.log";
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", unwritable.c_str());
    sink_("lost %d", 1);
    sink_(nullptr);
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", logFile_.c_str());
    // A normal call afterwards proves that the failed write and the null format left the sink
    // usable and added no line of their own.
    sink_("still %s", "working");
    EXPECT_EQ(Logged(), "still working\n");
}

TEST_F(LogSinkTest, DoesNotFollowALinkPlantedInTheFilesPlace) {
    namespace fs = std::filesystem;
    const std::string target = pj::testing::ScratchFolder() + "revuz-link-target.txt";
    pj::testing::WriteWholeFile(target, "not a log\n");
    std::error_code error;
    fs::create_symlink(target, logFile_, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    sink_("appended %d", 1);
    EXPECT_EQ(pj::testing::ReadWholeFile(target), "not a log\n") << "the line went to the link's target";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(logFile_))) << "the link was replaced";
    fs::remove(logFile_, error);
    pj::testing::RemoveFile(target);
}

#if !defined(_WIN32)
TEST_F(LogSinkTest, CreatesTheFileForItsOwnerOnly) {
    sink_("private %d", 1);
    const auto permissions = std::filesystem::status(logFile_).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
#endif

}  // namespace
