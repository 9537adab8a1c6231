// Native debug output: the setting is read once (at load, or when a program asks for it again),
// the file is kept open for appending, each line is one write ending in a newline, and a line
// that goes nowhere is not even formatted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "diag/Trace.h"
#include "platform/Platform.h"
#include "support/Environment.h"
#include "support/TraceCapture.h"

namespace pj::platform {
namespace {

// Checks debug output through real files. Each test points PJ_DEBUG_OUTPUT at a path in a scratch
// folder, or clears it, has the setting read again, writes through DebugOutputLine or the diag
// trace functions, and compares the file's whole content. A change of the variable does nothing
// until RereadDebugOutputSetting is called, and both the setting and the open file belong to the
// process, not to the test.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DebugOutput : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::ScratchFolder("debug-output");
        first_ = folder_ + "/first.log";
        second_ = folder_ + "/second.log";
    }
    // The variable is cleared first and the setting read again after it. The other way round, the
    // output would go on into this test's folder during the tests that follow.
    void TearDown() override {
        testing::SetEnvironment("PJ_DEBUG_OUTPUT", nullptr);
        RereadDebugOutputSetting();
    }
    std::string folder_, first_, second_;
};

TEST_F(DebugOutput, TheSettingHoldsUntilItIsReadAgain) {
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", first_.c_str());
    RereadDebugOutputSetting();
    EXPECT_TRUE(DebugOutputEnabled());
    DebugOutputLine("one");

    // Changed without being read again: the lines still go to the first file.
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", second_.c_str());
    DebugOutputLine("two");
    EXPECT_EQ(Contents(first_), "one\ntwo\n");
    // The new path must not even be created before the setting is read again.
    EXPECT_FALSE(std::filesystem::exists(second_));

    RereadDebugOutputSetting();
    DebugOutputLine("three");
    EXPECT_EQ(Contents(first_), "one\ntwo\n");
    EXPECT_EQ(Contents(second_), "three\n");

    testing::SetEnvironment("PJ_DEBUG_OUTPUT", nullptr);
    RereadDebugOutputSetting();
    EXPECT_FALSE(DebugOutputEnabled());
    DebugOutputLine("four");
    EXPECT_EQ(Contents(second_), "three\n");
}

TEST_F(DebugOutput, TheKeptFileIsAppendedToAfterAnotherWriterEmptiedIt) {
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", first_.c_str());
    RereadDebugOutputSetting();
    DebugOutputLine("a line written before");
    // The unnamed stream empties the file and closes it at once. The line before took 22 bytes
    // with its newline, so a kept file that wrote at its old position would leave 22 zero bytes
    // ahead of the next line; appending finds the new end.
    std::ofstream(first_, std::ios::binary | std::ios::trunc);
    DebugOutputLine("after");
    EXPECT_EQ(Contents(first_), "after\n");
}

TEST_F(DebugOutput, FormattedLinesKeepTheirBufferSizeAndLongLinesStayWhole) {
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", first_.c_str());
    RereadDebugOutputSetting();
    const std::string longText(3000, 'x');
    // Eight bytes hold seven characters and the terminating zero, so the text ends after "cut to
    // ", its blank included. The newline is added after the cut and takes no room from it.
    diag::TraceFormat(8, "%s", "cut to seven");
    // 3000 characters, the bar and the digit make 3002, which fits in 4096 and must arrive uncut.
    diag::TraceFormat(4096, "%s|%d", longText.c_str(), 5);
    diag::Trace(longText.c_str());
    EXPECT_EQ(Contents(first_), "cut to \n" + longText + "|5\n" + longText + "\n");
}

TEST_F(DebugOutput, NothingIsFormattedWhileTheOutputGoesNowhere) {
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", nullptr);
    RereadDebugOutputSetting();
    // %n would store through its argument: with the output off the format is never looked at.
    int stored = -1;
    diag::TraceFormat(64, "abc%n", &stored);
    EXPECT_EQ(stored, -1);

    testing::SetEnvironment("PJ_DEBUG_OUTPUT", first_.c_str());
    RereadDebugOutputSetting();
    // The same call with the output on stores 3, the characters written before %n. This shows that
    // the unchanged -1 above came from skipping the format and not from a %n without effect.
    diag::TraceFormat(64, "abc%n", &stored);
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(Contents(first_), "abc\n");
}

TEST_F(DebugOutput, ALinkPlantedInTheFilesPlaceIsNotFollowed) {
    const std::string target = folder_ + "/target.txt";
    { std::ofstream(target, std::ios::binary) << "not a log\n"; }
    // The link has to be in place before the setting is read again, so that it is already there
    // whenever the output opens its file.
    std::filesystem::create_symlink(target, first_);
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", first_.c_str());
    RereadDebugOutputSetting();
    DebugOutputLine("traced");
    EXPECT_EQ(Contents(target), "not a log\n") << "the line went to the link's target";
    // symlink_status looks at the link itself, where status would follow it. The link must still
    // be there, not replaced by a log file.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(first_)));
}

TEST_F(DebugOutput, TheFileIsCreatedForItsOwnerOnly) {
    testing::SetEnvironment("PJ_DEBUG_OUTPUT", first_.c_str());
    RereadDebugOutputSetting();
    DebugOutputLine("private");
    EXPECT_EQ(Contents(first_), "private\n");
    const auto permissions = std::filesystem::status(first_).permissions();
    // The whole mask is compared, so one extra bit for group or others fails the test. A file
    // created with mode 0666 under the common umask 022 would end up as 0644 and be caught.
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace pj::platform
