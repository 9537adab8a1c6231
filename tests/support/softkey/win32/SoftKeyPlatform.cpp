// The system side of the soft key test support, on Windows (and under Wine).
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win32/CommandLine.h"
#include "store/Files.h"
#include "support/softkey/SoftKeyInstall.h"
#include "support/softkey/SoftKeyPlatform.h"

namespace pj::testing {

std::string DriverFileName(const std::string& stem) { return stem + ".dll"; }

std::string ToolPath() { return (std::filesystem::absolute(PJ_BIN_DIR) / "softkey.exe").string(); }

// Converts from the ANSI code page by way of UTF-16. Each conversion is called twice, first
// without a buffer to learn the size. Empty input gives sizes of 0 and so an empty result.
std::string ArgumentAsUtf8(const std::string& bytes) {
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}

int RunTool(const std::vector<std::string>& args, std::string* output) {
    // One folder per process and run: several test programs may share one scratch folder.
    static unsigned runs = 0;
    const std::string folder = "tool_output_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++runs);
    std::string out_file = FreshDir(folder) + "\\out.txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return -1;
    std::string command = pj::platform::QuoteArgument(ToolPath());
    for (const std::string& a : args) command += " " + pj::platform::QuoteArgument(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!started) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (output) {
        softkey::store::ReadWhole(out_file, *output);
        std::string clean;
        for (char c : *output) {
            if (c != '\r') clean.push_back(c);
        }
        *output = clean;
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(out_file).parent_path(), ec);
    return static_cast<int>(code);
}

namespace loader {

void* LoadByPath(const std::string& path) {
    // LOAD_WITH_ALTERED_SEARCH_PATH needs a path written with backslashes, so forward slashes are
    // replaced in a copy.
    std::string native = path;
    for (char& c : native) {
        if (c == '/') c = '\\';
    }
    return LoadLibraryExA(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void Unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool IsLoaded(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '/') c = '\\';
    }
    return GetModuleHandleA(native.c_str()) != nullptr;
}

void* FindSymbol(void* module, const char* name) {
    FARPROC p = GetProcAddress(static_cast<HMODULE>(module), name);
    void* out = nullptr;
    static_assert(sizeof out == sizeof p, "function and data pointers have one size");
    // Copying the bytes avoids a direct cast from a function pointer to a data pointer.
    std::memcpy(&out, &p, sizeof out);
    return out;
}

}  // namespace loader

}  // namespace pj::testing
