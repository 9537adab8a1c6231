// Ctrl-C while a key is written: sealkey runs on a copy of the demo's soft key made slow by the
// driver's latency control, the test sends the signal once the driver's call log shows the write
// under way, and the key is then read back through the library's exports (sealkey seals, which
// fails when GetSealCount counts a seal that GetSealInfo cannot read).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/TestName.h"

namespace {

namespace fs = std::filesystem;

const fs::path kKey = SEALKEY_KEY_DIR;
const fs::path kWork = PJ_TEST_WORK_DIR;

struct SealkeyRun {
    int exitCode = -1;
    int signal = 0;
    std::string err;
    std::string out;
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

class InterruptedWrite : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = kWork / pj::testing::CurrentTestName();
        fs::remove_all(work_);
        fs::create_directories(work_ / "tmp");
        fs::copy(kKey / "store", work_ / "store", fs::copy_options::recursive);
        env_.Set("SOFTKEY_STORE", (work_ / "store").string());
        env_.Set("SOFTKEY_STORE_SKF_APP", (work_ / "store").string());
        env_.Set("LD_LIBRARY_PATH", (kKey / "bin").string());
        env_.Set("PJ_PROGRAM_FILES", (kKey / "programfiles").string());
        env_.Set("TMPDIR", (work_ / "tmp").string());
        env_.Set("SEALKEY_CHARSET", "utf8");
    }

    // Runs sealkey with args; with a signal, sends it once the call log holds `after` lines of
    // the driver call named `call` (the write is then under way, made slow by the latency).
    SealkeyRun Sealkey(const std::vector<std::string>& args, int signalNumber = 0, const std::string& call = "",
                std::size_t after = 1) {
        const fs::path log = work_ / "calls.log";
        const fs::path out = work_ / "out.txt";
        const fs::path err = work_ / "err.txt";
        fs::remove(log);
        const std::string program = (kKey / "bin" / "sealkey").string();
        const pid_t child = fork();
        if (child == 0) {
            if (signalNumber != 0) {
                setenv("SOFTKEY_CALL_LOG", log.c_str(), 1);
                setenv("SOFTKEY_LATENCY", "SKF_WriteFile:300,SKF_DeleteFile:300", 1);
            }
            if (!freopen(out.c_str(), "wb", stdout) || !freopen(err.c_str(), "wb", stderr) ||
                !freopen("/dev/null", "rb", stdin)) {
                _exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        SealkeyRun run;
        if (child < 0) return run;
        if (signalNumber != 0) {
            int status = 0;
            // Waits for the driver to report the call; the loop ends early if sealkey does.
            while (CountOf(ReadAll(log), call + "(") < after) {
                if (waitpid(child, &status, WNOHANG) == child) {
                    ADD_FAILURE() << "sealkey ended before " << call << " was called:\n" << ReadAll(err);
                    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    return run;
                }
                usleep(2000);
            }
            kill(child, signalNumber);
        }
        int status = 0;
        waitpid(child, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
    }

    // The key through the exports: every seal GetSealCount counts must read back.
    void ExpectConsistent(const std::string& count) {
        const SealkeyRun seals = Sealkey({"seals"});
        EXPECT_EQ(seals.exitCode, 0) << seals.out << seals.err;
        EXPECT_NE(seals.out.find(count + " seals on the key"), std::string::npos) << seals.out << seals.err;
    }

    fs::path work_;
    pj::testing::ScopedEnvironment env_;
};

TEST_F(InterruptedWrite, CtrlCDuringDelSealWaitsForThePictureAndExits130) {
    // DelSealData clears the entry first; the signal comes after that, while the picture is
    // deleted. Ended there, the slot would keep a picture file that belongs to no seal.
    const SealkeyRun run = Sealkey({"--yes", "del-seal", "2"}, SIGINT, "SKF_WriteFile");
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.out.find("deleted seal 2"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("interrupted by SIGINT while the key was being written; the write was completed first"),
              std::string::npos)
        << run.err;
    ExpectConsistent("2");
}

TEST_F(InterruptedWrite, TermAndHangUpDuringAddSealWaitForThePlainPicture) {
    // With --plain the picture is written three times: the codec's form, the entry, then the GIF
    // itself in place of the codec's form. The signal comes after the entry, while the picture
    // is being replaced: ended there, the seal would be counted without a picture.
    struct Case {
        int signalNumber;
        const char* name;
    };
    const Case cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("NEW-") + c.name;
        const SealkeyRun run = Sealkey({"--yes", "add-seal", "--name", name, "--picture", (kKey / "pictures" / "seal-2.gif").string(),
                                 "--plain"},
                                c.signalNumber, "SKF_WriteFile", 2);
        ++added;
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 130) << run.err;
        EXPECT_NE(run.out.find("added seal " + std::to_string(3 + added) + " '" + name + "'"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(std::string("interrupted by ") + c.name), std::string::npos) << run.err;
        ExpectConsistent(std::to_string(3 + added));
    }
}

TEST_F(InterruptedWrite, AWriteWithoutASignalEndsAsUsual) {
    const SealkeyRun run = Sealkey({"--yes", "del-seal", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectConsistent("2");
}

}  // namespace
