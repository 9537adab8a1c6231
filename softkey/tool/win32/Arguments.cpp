#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool/Arguments.h"
#include "platform/win32/Process.h"

namespace softkey::tool {

namespace {

std::string Utf8FromWide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The narrow argument read in the code page it came in (the ANSI one), as UTF-8.
std::string Utf8FromAnsi(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return text;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return Utf8FromWide(wide.c_str());
}

}  // namespace

std::vector<std::string> TextArguments(int argc, char** argv) {
    std::vector<std::string> out;
    int wideCount = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    // The wide command line split the same way as the narrow one: use it. Otherwise (a quoting
    // the two splitters read differently) fall back to the narrow arguments, converted.
    const bool same = wide && wideCount == argc;
    for (int i = 1; i < argc; ++i) out.push_back(same ? Utf8FromWide(wide[i]) : Utf8FromAnsi(argv[i]));
    if (wide) LocalFree(wide);
    return out;
}

void BinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::string self(path, n);
    const std::string::size_type slash = self.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

std::string ProgramFile(const std::string& stem) { return stem + ".exe"; }


int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return pj::platform::RunProgram(program, args);
}

}  // namespace softkey::tool
