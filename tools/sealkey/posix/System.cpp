// sealkey's system services on POSIX: termios for the PIN prompt, iconv for GBK, posix_spawn.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "System.h"
#include "platform/posix/Process.h"


namespace sealkey::sys {

namespace {

// The terminal settings in force before the prompt turned echo off, for the signal handler.
termios g_savedTerminal;
// Tells the handler whether g_savedTerminal is in force as the state to return to. A volatile
// sig_atomic_t is a type that a handler may read while the main code is interrupted at any point.
volatile sig_atomic_t g_echoOff = 0;

// Puts echo back, then restores the default action and raises the signal again. The process thus
// ends by that signal, and its parent sees this instead of a normal exit.
void RestoreTerminal(int signalNumber) {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Reads one line from fd 0 byte by byte, so nothing beyond the line is consumed.
bool ReadLine(char* buffer, std::size_t capacity, bool* tooLong) {
    std::size_t length = 0;
    *tooLong = false;
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        // End of input also ends a line: bytes already read count as the line, while none at all
        // is a failure.
        if (got <= 0) {
            buffer[length < capacity ? length : capacity - 1] = '\0';
            return length != 0 && !*tooLong;
        }
        if (c == '\n') break;
        if (c == '\r') continue;
        // One place is kept for the terminator, so a capacity of 8 takes 7 characters. An overlong
        // line is still read to its end, which keeps its tail from becoming the next answer.
        if (length + 1 >= capacity) {
            *tooLong = true;
            continue;
        }
        buffer[length++] = c;
    }
    buffer[length] = '\0';
    return !*tooLong;
}

// Converts in pieces of up to 256 output bytes, so the result's size need not be known beforehand.
// Empty input succeeds with empty output.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    std::vector<char> input(in.begin(), in.end());
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    char chunk[256];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof(chunk);
        const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(chunk, sizeof(chunk) - outLeft);
        // E2BIG only means that chunk is full: iconv has advanced inPtr and inLeft, and the next
        // round goes on from there. Other errors, such as an invalid or cut-off character, end the
        // conversion, and out keeps what came before.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

std::string ExecutablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    return std::string(path, static_cast<std::size_t>(length));
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool ReadSecretLine(const char* prompt, char* buffer, std::size_t capacity) {
    if (capacity < 2 || !StdinIsTerminal()) return false;
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return false;
    // The settings are saved before the handlers go in and before g_echoOff is raised, so the
    // handler cannot restore an empty structure.
    g_savedTerminal = settings;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the line end with ECHO off, so the cursor moves on after Enter.
    settings.c_lflag |= ECHONL;
    void (*oldInt)(int) = signal(SIGINT, RestoreTerminal);
    void (*oldTerm)(int) = signal(SIGTERM, RestoreTerminal);
    // Echo goes off before the prompt shows, so nothing typed in answer to it is ever echoed.
    g_echoOff = 1;
    // TCSAFLUSH drops input typed before this point, so earlier keystrokes are not taken as the
    // secret.
    const bool set = tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) == 0;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    bool tooLong = false;
    const bool ok = set && ReadLine(buffer, capacity, &tooLong);
    // The terminal is restored before the flag is cleared; a signal between the two merely
    // restores it twice.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoOff = 0;
    signal(SIGINT, oldInt);
    signal(SIGTERM, oldTerm);
    return ok;
}

bool ReadAnswerLine(const char* prompt, std::string& answer) {
    if (!StdinIsTerminal()) return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    char line[256];
    bool tooLong = false;
    if (!ReadLine(line, sizeof(line), &tooLong)) return false;
    answer = line;
    return true;
}

namespace {

// The locale's character set, read once: LC_CTYPE from the environment, then the "C" locale
// again, so nothing else in the program changes behaviour with it.
const std::string& Codeset() {
    static const std::string codeset = [] {
        const std::string previous = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "");
        const char* name = nl_langinfo(CODESET);
        std::string text = name != nullptr ? name : "";
        std::setlocale(LC_CTYPE, previous.c_str());
        return text.empty() ? std::string("ANSI_X3.4-1968") : text;
    }();
    return codeset;
}

TerminalCharset Classify(const std::string& codeset) {
    std::string upper;
    for (char c : codeset) {
        if (c != '-' && c != '_') upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (upper == "UTF8") return TerminalCharset::Utf8;
    if (upper == "GBK" || upper == "CP936") return TerminalCharset::Gbk;
    return TerminalCharset::Other;
}

}  // namespace

TerminalCharset OutputCharset() { return Classify(Codeset()); }
TerminalCharset InputCharset() { return Classify(Codeset()); }
std::string OutputCharsetName() { return Codeset(); }
std::string InputCharsetName() { return Codeset(); }

bool GbkToUtf8(const std::string& in, std::string& out) { return Convert("UTF-8", "GBK", in, out); }
bool Utf8ToGbk(const std::string& in, std::string& out) { return Convert("GBK", "UTF-8", in, out); }
bool GbkToTerminal(const std::string& in, std::string& out) { return Convert(Codeset().c_str(), "GBK", in, out); }
bool TerminalToGbk(const std::string& in, std::string& out) { return Convert("GBK", Codeset().c_str(), in, out); }
bool GbkToInput(const std::string& in, std::string& out) { return GbkToTerminal(in, out); }

namespace {

volatile sig_atomic_t g_heldSignal = 0;
int g_holdDepth = 0;
const int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void NoteSignal(int signalNumber) {
    if (g_heldSignal == 0) g_heldSignal = signalNumber;
}

}  // namespace

void HoldTerminationSignals() {
    if (g_holdDepth++ > 0) return;
    g_heldSignal = 0;
    struct sigaction hold {};
    hold.sa_handler = NoteSignal;
    sigemptyset(&hold.sa_mask);
    // Calls under way in the driver go on where they can rather than fail with EINTR.
    hold.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < 3; ++i) sigaction(kHeldSignals[i], &hold, &g_previous[i]);
}

int ReleaseTerminationSignals() {
    if (g_holdDepth == 0 || --g_holdDepth > 0) return 0;
    for (std::size_t i = 0; i < 3; ++i) sigaction(kHeldSignals[i], &g_previous[i], nullptr);
    const int held = g_heldSignal;
    g_heldSignal = 0;
    return held;
}

std::string SignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: break;
    }
    return "signal " + std::to_string(signalNumber);
}

bool LibrariesFoundThroughEnvironment() { return true; }

bool SetEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return pj::platform::RunProgram(program, args);
}

namespace {

int savedOutput = -1;  // standard output while ReportOnStandardError is on

// Single quotes keep every byte for sh; a quote itself is closed, escaped and reopened.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

bool ReportOnStandardError(bool on) {
    std::fflush(stdout);
    if (on) {
        if (savedOutput >= 0) return true;
        savedOutput = dup(STDOUT_FILENO);
        return savedOutput >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
    }
    if (savedOutput < 0) return true;
    const bool restored = dup2(savedOutput, STDOUT_FILENO) >= 0;
    close(savedOutput);
    savedOutput = -1;
    return restored;
}

std::string ShellSetting(const std::string& name, const std::string& value) {
    return "export " + name + "=" + ShellQuoted(value);
}

std::string ShellComment(const std::string& text) { return "# " + text; }

std::string RemoveFolderCommand(const std::string& folder) {
    // Single quotes keep every byte; a quote itself is closed, escaped and reopened.
    std::string quoted = "'";
    for (const char c : folder) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return "rm -rf " + quoted + "'";
}

bool LocalToUtcSeconds(std::tm& parts, std::int64_t& out) {
    const std::time_t when = std::mktime(&parts);
    if (when == static_cast<std::time_t>(-1)) return false;
    out = static_cast<std::int64_t>(when);
    return true;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string MakeTemporaryFolder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && *base != '\0' ? base : "/tmp";
    if (pattern.back() != '/') pattern.push_back('/');
    pattern += prefix;
    pattern += "XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, terminated copy.
    // With TMPDIR unset and the prefix "t-", the pattern is /tmp/t-XXXXXX.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) == nullptr) return {};
    return std::string(text.data());
}

bool MakeExecutable(const std::string& path) { return chmod(path.c_str(), 0755) == 0; }

std::FILE* BinaryStdin() { return stdin; }

std::FILE* TakeStdoutForData() {
    std::fflush(stdout);
    const int data = dup(STDOUT_FILENO);
    if (data < 0) return nullptr;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(data);
        return nullptr;
    }
    std::FILE* stream = fdopen(data, "wb");
    if (stream == nullptr) close(data);
    return stream;
}

// Writes a small text file named after the provider into folder and points an environment variable
// at that folder. The pair added to settings tells the caller what was set. where holds the file's
// path on success and the reason on failure.
bool ReachCryptoProvider(const std::string& name, const std::string& modulePath, const std::string& folder,
                         std::vector<std::pair<std::string, std::string>>& settings, std::string& where) {
    constexpr const char* kSetting = "PJ_CRYPTO_PROVIDERS";
    const std::string file = folder + "/" + name;
    // A folder left from an earlier run is accepted. Only the last level is created, so its parent
    // must exist.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        where = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = "Image Path=" + modulePath + "\nType=1\n";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fwrite may only have filled the buffer, so a full disk can first show up in fclose; its
    // result counts as part of the write.
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
        where = "cannot write " + file;
        return false;
    }
    if (!SetEnvironment(kSetting, folder.c_str())) {
        where = std::string("cannot set ") + kSetting;
        return false;
    }
    settings.push_back({kSetting, folder});
    where = file;
    return true;
}

}  // namespace sealkey::sys
