// The prompts on a real terminal: sealkey runs on a pseudo-terminal, the test answers once the
// prompt has been shown. The PIN typed there must not come back (echo is off while it is read);
// a confirmation is read with echo and decides whether anything is written.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/TestName.h"

namespace {

namespace fs = std::filesystem;

// Runs the built sealkey program on a pseudo-terminal and checks its exit code, what it shows and
// the key file it leaves behind. The fixture gives each test its own copy of the soft key store
// and sets environment variables that the child process inherits. OnTerminal then starts the
// program, collects its output and types one answer once the prompt appears. The tests about
// writing compare KeyInfo before and after a run, so the order of runs within a test matters.
const fs::path kKey = SEALKEY_KEY_DIR;
const fs::path kWork = PJ_TEST_WORK_DIR;

struct TerminalRun {
    std::string output;
    int exitCode = -1;
};

// Starts sealkey with args on a new terminal; when its output shows prompt, types answer.
TerminalRun OnTerminal(const std::vector<std::string>& args, const std::string& prompt, const std::string& answer) {
    const std::string program = (kKey / "bin" / "sealkey").string();
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    // The child's standard streams are the terminal. If execv fails, _exit ends the child without
    // running the test process's own exit handlers, and 127 becomes the exit code.
    if (child == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    TerminalRun run;
    // A failed fork leaves exitCode at -1, which no test expects.
    if (child < 0) return run;
    bool answered = false;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        // Only a guard against a prompt that never comes; nothing here measures time.
        if (poll(&fd, 1, 60000) <= 0) break;
        char buffer[256];
        const ssize_t got = read(master, buffer, sizeof(buffer));
        // On Linux, reading the master fails once the child has exited and its side is closed, so
        // this is the normal way out of the loop.
        if (got <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(got));
        // The search covers the whole output so far, so a prompt split over two reads is still
        // found. The flag keeps a later match from typing the answer again.
        if (!answered && run.output.find(prompt) != std::string::npos) {
            const std::string line = answer + "\n";
            EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            answered = true;
        }
    }
    // Closing the master first hangs up the terminal, so a child still waiting for input after a
    // timeout gets SIGHUP and waitpid can return.
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(answered) << "no prompt '" << prompt << "' in: " << run.output;
    return run;
}

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

class TerminalPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path work = kWork / pj::testing::CurrentTestName();
        // Leftovers of an earlier run would make the copy below fail on files that already exist.
        fs::remove_all(work);
        fs::create_directories(work);
        store_ = work / "store";
        fs::copy(kKey / "store", store_, fs::copy_options::recursive);
        pj::testing::SetEnvironment("SOFTKEY_STORE", store_.c_str());
        pj::testing::SetEnvironment("SOFTKEY_STORE_SKF_APP", store_.c_str());
        pj::testing::SetEnvironment("LD_LIBRARY_PATH", (kKey / "bin").c_str());
        pj::testing::SetEnvironment("PJ_PROGRAM_FILES", (kKey / "programfiles").c_str());
        pj::testing::SetEnvironment("TMPDIR", work.c_str());
        pin_ = FirstLine(kKey / "pin.txt");
        // An empty PIN would be found in any output and upset the echo test. A fatal failure here
        // keeps the test body from running.
        ASSERT_GE(pin_.size(), 6u);
    }
    std::string KeyInfo() const {
        // A file that cannot be opened gives an empty string, not an error.
        std::ifstream in(store_ / "DEMOKEY" / "apps" / "SEALAPP" / "files" / "VNFILE01" / "data", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path store_;
    std::string pin_;
};

TEST_F(TerminalPrompt, APinTypedAtThePromptIsNotEchoed) {
    const TerminalRun run = OnTerminal({"verify-pin"}, "User PIN: ", pin_);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("the key accepted the PIN"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(pin_), std::string::npos) << "the PIN was echoed: " << run.output;
}

TEST_F(TerminalPrompt, AWrongPinTypedAtThePromptIsRefused) {
    const TerminalRun run = OnTerminal({"verify-pin"}, "User PIN: ", "not-the-pin");
    EXPECT_EQ(run.exitCode, 5) << run.output;
    EXPECT_EQ(run.output.find("not-the-pin"), std::string::npos) << run.output;
}

TEST_F(TerminalPrompt, AnsweringYesWritesAndAnythingElseDoesNot) {
    const std::string before = KeyInfo();
    ASSERT_EQ(before.size(), 1024u);
    const TerminalRun refused = OnTerminal({"set", "mode", "3"}, "[y/N] ", "n");
    EXPECT_EQ(refused.exitCode, 9) << refused.output;
    EXPECT_EQ(KeyInfo(), before);

    // The same command with only the answer changed, so the write is put down to the y.
    const TerminalRun accepted = OnTerminal({"set", "mode", "3"}, "[y/N] ", "y");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    const std::string after = KeyInfo();
    ASSERT_EQ(after.size(), 1024u);
    // The byte is an ASCII digit: mode 3 is stored as 0x33, not as the number 3.
    EXPECT_EQ(after[4], '3');  // the user mode digit
}

TEST_F(TerminalPrompt, ALastValidDayAlreadyPastIsAskedAbout) {
    const std::string before = KeyInfo();
    const std::string picture = (kKey / "pictures" / "seal-1.gif").string();
    const TerminalRun refused =
        OnTerminal({"add-seal", "--name", "OLD", "--picture", picture, "--time", "2019-06-01", "--last-time", "2020-01-01"},
                   "[y/N] ", "n");
    EXPECT_EQ(refused.exitCode, 9) << refused.output;
    EXPECT_NE(refused.output.find("Its last valid day 2020-01-01 is already past"), std::string::npos) << refused.output;
    EXPECT_EQ(KeyInfo(), before);
    // A day still to come is not asked about beyond the usual question.
    const TerminalRun future =
        OnTerminal({"add-seal", "--name", "NEW", "--picture", picture, "--last-time", "2999-12-31"}, "[y/N] ", "y");
    EXPECT_EQ(future.exitCode, 0) << future.output;
    EXPECT_EQ(future.output.find("already past"), std::string::npos) << future.output;
}

}  // namespace
