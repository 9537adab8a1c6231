// dbgcapture <output file> <program> [arguments...]
//
// Runs the program as a debuggee (DEBUG_ONLY_THIS_PROCESS) and writes every debug-output string
// it sends to the output file, exactly as its bytes were, one string per line ended by "\n".
// Ends when the program exits and returns the program's exit code; 125 when it cannot start.
// Narrow strings are copied unchanged; a wide string (rare) is converted to the ANSI code page.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kCannotStart = 125;

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// The string an OUTPUT_DEBUG_STRING_EVENT points at, without its terminating NUL.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    const std::size_t unit = info.fUnicode ? sizeof(WCHAR) : 1;
    std::vector<char> raw(static_cast<std::size_t>(info.nDebugStringLength) * unit);
    SIZE_T got = 0;
    if (raw.empty() || !ReadProcessMemory(process, info.lpDebugStringData, raw.data(), raw.size(), &got)) {
        return std::string();
    }
    raw.resize(got);
    if (!info.fUnicode) {
        // The length counts the NUL; stop at the first one in case it does not.
        std::string text(raw.begin(), raw.end());
        const std::size_t end = text.find('\0');
        return end == std::string::npos ? text : text.substr(0, end);
    }
    std::wstring wide(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(WCHAR));
    wide = wide.substr(0, wide.find(L'\0'));
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr,
                            nullptr);
    }
    return text;
}

void CloseIfSet(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dbgcapture <output file> <program> [arguments...]\n");
        return kCannotStart;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "dbgcapture: cannot write %s\n", argv[1]);
        return kCannotStart;
    }

    std::string commandLine = Quote(argv[2]);
    for (int i = 3; i < argc; ++i) commandLine += " " + Quote(argv[i]);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "dbgcapture: cannot start %s (error %lu)\n", argv[2], GetLastError());
        std::fclose(out);
        return kCannotStart;
    }

    DWORD exitCode = kCannotStart;
    bool initialBreakpointSeen = false;
    for (;;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, INFINITE)) {
            std::fprintf(stderr, "dbgcapture: lost the debuggee (error %lu)\n", GetLastError());
            break;
        }
        DWORD continueStatus = DBG_CONTINUE;
        bool done = false;
        switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT: {
                const std::string line = ReadDebugString(process.hProcess, event.u.DebugString);
                std::fwrite(line.data(), 1, line.size(), out);
                std::fputc('\n', out);
                break;
            }
            case CREATE_PROCESS_DEBUG_EVENT:
                CloseIfSet(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                CloseIfSet(event.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint is ours to swallow; every other exception goes back to
                // the program's own handlers as if no debugger were there.
                if (!initialBreakpointSeen && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    initialBreakpointSeen = true;
                } else {
                    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                done = true;
                break;
            default:
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
        if (done) break;
    }

    std::fclose(out);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
