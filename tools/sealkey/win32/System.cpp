// sealkey's system services on Windows: a console mode without echo for the PIN prompt, code
// page 936 for GBK, CreateProcess.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "System.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/Process.h"

namespace sealkey::sys {

namespace {

// Gives the rest of the program its console input, GBK conversion, child processes, temporary
// folders and provider lookup on Windows. Both prompts write to stderr and read through
// ReadConsoleLine, and they refuse to run when standard input is no console. The secret prompt
// changes the console mode around that read and puts it back afterwards. RunProgram has to build a
// single command line, so it relies on QuoteArgument to keep each argument whole.
constexpr UINT kGbkCodePage = 936;

bool Recode(UINT from, UINT to, const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    const int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::vector<wchar_t> text(static_cast<std::size_t>(wide));
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), text.data(), wide);
    // A character the target lacks must fail, not become '?' or a look-alike; UTF-8 lacks none
    // (and takes neither flag).
    const bool utf8 = to == CP_UTF8;
    BOOL usedDefault = FALSE;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int narrow =
        WideCharToMultiByte(to, flags, text.data(), wide, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (narrow <= 0 || usedDefault) return false;
    out.assign(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(to, flags, text.data(), wide, &out[0], narrow, nullptr, utf8 ? nullptr : &usedDefault);
    return !usedDefault;
}

// What is shown goes out in the console's output code page (the ANSI one when there is no
// console); what is typed arrives on the command line in the ANSI code page.
UINT OutputCodePage() {
    const UINT console = GetConsoleOutputCP();
    return console != 0 ? console : GetACP();
}

UINT InputCodePage() { return GetACP(); }

TerminalCharset Classify(UINT codePage) {
    if (codePage == kGbkCodePage) return TerminalCharset::Gbk;
    if (codePage == CP_UTF8) return TerminalCharset::Utf8;
    return TerminalCharset::Other;
}

int g_holdDepth = 0;
volatile LONG g_heldEvent = -1;
// Set when the hold ends: the console's close, log-off and shut-down events end the process as
// soon as their handler returns, so the handler waits for the write (within the few seconds the
// system gives it).
HANDLE g_writeDone = nullptr;

BOOL WINAPI NoteControlEvent(DWORD event) {
    InterlockedCompareExchange(&g_heldEvent, static_cast<LONG>(event), -1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (g_writeDone != nullptr) WaitForSingleObject(g_writeDone, 4500);
    }
    return TRUE;  // handled: Ctrl-C and Ctrl-Break do not end the process while the key is written
}

// One line from the console, without its line end; the rest of an overlong line is read and
// dropped so it cannot become the next answer.
bool ReadConsoleLine(HANDLE input, char* buffer, std::size_t capacity) {
    std::size_t length = 0;
    bool tooLong = false;
    for (;;) {
        char chunk[128];
        DWORD got = 0;
        if (!ReadConsoleA(input, chunk, sizeof(chunk), &got, nullptr) || got == 0) {
            // The chunk may hold part of a PIN, so it is wiped on both ways out of a read.
            // SecureZeroMemory is used because the compiler may not drop it, as it could a plain
            // memset.
            SecureZeroMemory(chunk, sizeof(chunk));
            buffer[length] = '\0';
            return false;
        }
        bool ended = false;
        for (DWORD i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                ended = true;
                break;
            }
            if (chunk[i] == '\r') continue;
            // One place stays free for the terminator: a capacity of 8 takes 7 characters. A line
            // longer than one chunk continues in the next read, and tooLong stays set across them.
            if (length + 1 >= capacity) {
                tooLong = true;
                continue;
            }
            buffer[length++] = chunk[i];
        }
        SecureZeroMemory(chunk, sizeof(chunk));
        if (ended) break;
    }
    buffer[length] = '\0';
    return !tooLong;
}

}  // namespace

std::string ExecutablePath() {
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return std::string(path, length);
}

// GetConsoleMode fails for a file or a pipe, which tells redirected input from a console.
bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool ReadSecretLine(const char* prompt, char* buffer, std::size_t capacity) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (capacity < 2 || !GetConsoleMode(input, &mode)) return false;
    // Echo goes off before the prompt shows, so nothing typed in answer to it is ever echoed.
    SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool ok = ReadConsoleLine(input, buffer, capacity);
    // The saved mode goes back whether or not the read succeeded. The line end typed by the user
    // was not echoed, so one is printed next.
    SetConsoleMode(input, mode);
    std::fputs("\n", stderr);
    // An empty line counts as failure here, so Enter alone never yields a secret.
    return ok && buffer[0] != '\0';
}

bool ReadAnswerLine(const char* prompt, std::string& answer) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    char line[256];
    if (!ReadConsoleLine(input, line, sizeof(line))) return false;
    answer = line;
    return true;
}

TerminalCharset OutputCharset() { return Classify(OutputCodePage()); }
TerminalCharset InputCharset() { return Classify(InputCodePage()); }
std::string OutputCharsetName() { return "code page " + std::to_string(OutputCodePage()); }
std::string InputCharsetName() { return "code page " + std::to_string(InputCodePage()); }

bool GbkToUtf8(const std::string& in, std::string& out) { return Recode(kGbkCodePage, CP_UTF8, in, out); }
bool Utf8ToGbk(const std::string& in, std::string& out) { return Recode(CP_UTF8, kGbkCodePage, in, out); }
bool GbkToTerminal(const std::string& in, std::string& out) { return Recode(kGbkCodePage, OutputCodePage(), in, out); }
bool TerminalToGbk(const std::string& in, std::string& out) { return Recode(InputCodePage(), kGbkCodePage, in, out); }
bool GbkToInput(const std::string& in, std::string& out) { return Recode(kGbkCodePage, InputCodePage(), in, out); }

void HoldTerminationSignals() {
    if (g_holdDepth++ > 0) return;
    InterlockedExchange(&g_heldEvent, -1);
    if (g_writeDone == nullptr) g_writeDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_writeDone != nullptr) ResetEvent(g_writeDone);
    SetConsoleCtrlHandler(NoteControlEvent, TRUE);
}

int ReleaseTerminationSignals() {
    if (g_holdDepth == 0 || --g_holdDepth > 0) return 0;
    if (g_writeDone != nullptr) SetEvent(g_writeDone);
    SetConsoleCtrlHandler(NoteControlEvent, FALSE);
    const LONG held = InterlockedExchange(&g_heldEvent, -1);
    // Event 0 is CTRL_C_EVENT itself: answer it as a number that is never "none".
    return held < 0 ? 0 : static_cast<int>(held) + 1;
}

std::string SignalName(int signal) {
    switch (signal - 1) {
        case CTRL_C_EVENT: return "CTRL_C_EVENT";
        case CTRL_BREAK_EVENT: return "CTRL_BREAK_EVENT";
        case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
        case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF_EVENT";
        case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
        default: break;
    }
    return "console event " + std::to_string(signal - 1);
}

bool LibrariesFoundThroughEnvironment() { return false; }

bool SetEnvironment(const char* name, const char* value) {
    // Both copies: the process block (what GetEnvironmentVariable and child processes see) and the
    // C runtime's (what getenv sees).
    const bool process = SetEnvironmentVariableA(name, value) != 0;
    const bool runtime = _putenv_s(name, value) == 0;
    return process && runtime;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return pj::platform::RunProgram(program, args);
}

namespace {

int savedOutput = -1;  // standard output while ReportOnStandardError is on
HANDLE savedOutputHandle = nullptr;

}  // namespace

bool ReportOnStandardError(bool on) {
    std::fflush(stdout);
    if (on) {
        if (savedOutput >= 0) return true;
        savedOutputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
        savedOutput = _dup(1);
        if (savedOutput < 0 || _dup2(2, 1) != 0) return false;
        // The programs started from here take the process's standard handles.
        return SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE)) != 0;
    }
    if (savedOutput < 0) return true;
    const bool restored = _dup2(savedOutput, 1) == 0;
    _close(savedOutput);
    savedOutput = -1;
    return SetStdHandle(STD_OUTPUT_HANDLE, savedOutputHandle) != 0 && restored;
}

std::string ShellSetting(const std::string& name, const std::string& value) { return "set " + name + "=" + value; }

std::string ShellComment(const std::string& text) { return "rem " + text; }

std::string RemoveFolderCommand(const std::string& folder) {
    // No path holds a double quote, so quoting is enough for cmd.exe.
    return "rmdir /s /q \"" + folder + "\"";
}

bool LocalToUtcSeconds(std::tm& parts, std::int64_t& out) {
    // The runtime's 64-bit forms, whatever width time_t has in this build.
    const __time64_t when = _mktime64(&parts);
    if (when == static_cast<__time64_t>(-1)) return false;
    out = static_cast<std::int64_t>(when);
    return true;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(_time64(nullptr)); }

std::string MakeTemporaryFolder(const char* prefix) {
    char base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof(base), base);
    // A length above MAX_PATH is the size that would have been needed, not a filled buffer.
    if (length == 0 || length > MAX_PATH) return {};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        // The name is the prefix, eight hex digits and a two-digit attempt number, so a prefix of
        // up to 53 characters fits with the terminator. GetTempPath ends its result with a
        // backslash, so none is added.
        std::snprintf(name, sizeof(name), "%s%08lX%02u", prefix,
                      static_cast<unsigned long>(GetTickCount() ^ (GetCurrentProcessId() << 12)), attempt);
        const std::string path = std::string(base) + name;
        // CreateDirectory fails if the name exists, so a returned folder is newly made. After a
        // failure the next attempt number gives a new name; 100 failures give an empty string.
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    }
    return {};
}

bool MakeExecutable(const std::string&) { return true; }

std::FILE* BinaryStdin() {
    // In text mode the C runtime would turn CR LF into LF and take byte 1A as the end of input,
    // which would damage binary data.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

std::FILE* TakeStdoutForData() {
    std::fflush(stdout);
    const int data = _dup(_fileno(stdout));
    if (data < 0) return nullptr;
    if (_dup2(_fileno(stderr), _fileno(stdout)) < 0) {
        _close(data);
        return nullptr;
    }
    _setmode(data, _O_BINARY);
    std::FILE* stream = _fdopen(data, "wb");
    if (stream == nullptr) _close(data);
    return stream;
}

bool ReachCryptoProvider(const std::string& name, const std::string& modulePath, const std::string&,
                         std::vector<std::pair<std::string, std::string>>&, std::string& where) {
    const std::string keyName = "Software\\Microsoft\\Cryptography\\Defaults\\Provider\\" + name;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        char image[MAX_PATH * 2] = {};
        DWORD size = sizeof(image) - 1;
        DWORD type = 0;
        const LONG read = RegQueryValueExA(key, "Image Path", nullptr, &type, reinterpret_cast<BYTE*>(image), &size);
        RegCloseKey(key);
        if (read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && image[0] != '\0') {
            where = image;
            return true;
        }
    }
    // The registry view this process reads: a 64-bit process the 64-bit one, a 32-bit process the
    // 32-bit one, whichever shell the lines are typed into.
    const std::string view = sizeof(void*) == 8 ? " /reg:64" : " /reg:32";
    where = "reg add \"HKLM\\" + keyName + "\" /v \"Image Path\" /d \"" + modulePath + "\"" + view +
            " && reg add \"HKLM\\" + keyName + "\" /v Type /t REG_DWORD /d 1" + view + " (as an administrator)";
    return false;
}

}  // namespace sealkey::sys
