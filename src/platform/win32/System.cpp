// Time, debug output and system folders on Windows.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/Platform.h"

namespace pj::platform {

// Wraps to 0 after about 49.7 days, so compare ticks by unsigned subtraction.
std::uint32_t TickCountMs() { return GetTickCount(); }

LocalTime CurrentLocalTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void DebugOutputLine(const char* line) {
    if (line != nullptr) OutputDebugStringA(line);
}

// A debugger attached later, or a debug-output monitor of another process, sees lines without
// this process being told: every line is written, so every line is built.
bool DebugOutputEnabled() { return true; }

void RereadDebugOutputSetting() {}

int NativeProcessorArchitecture() {
    SYSTEM_INFO info{};
    // Reports the real machine even when a 32-bit process runs under WOW64, where GetSystemInfo
    // describes the emulated one.
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}

std::string ProgramFilesFolder(ProgramFilesKind kind) {
    char folder[MAX_PATH] = {};
    const int csidl = kind == ProgramFilesKind::X86 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES;
    if (!SHGetSpecialFolderPathA(nullptr, folder, csidl, FALSE)) return std::string();
    return std::string(folder);
}

std::string TemporaryFolder() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof(folder), folder);
    // When the buffer is too small the call returns the size needed, not a text length, so such a
    // value must not reach the string constructor.
    if (length == 0 || length > MAX_PATH) return std::string();
    std::string path(folder, length);
    // Callers can append a file name directly.
    if (path.back() != '\\') path.push_back('\\');
    return path;
}

}  // namespace pj::platform
