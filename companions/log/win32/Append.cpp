/*
 * Looks up the log file's name and appends lines through the Windows API.
 */
#include <windows.h>

#include "log/Append.h"

namespace revuz {

// Through the process environment, not the C runtime's copy of it.
bool LogFileName(std::string& name) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableA("REVUZ_LOG_FILE", buffer, sizeof(buffer));
    // Too small a buffer makes the call return the size needed, so a name of 1040 bytes or more is
    // refused, not cut.
    if (length == 0 || length >= sizeof(buffer)) return false;
    name.assign(buffer, length);
    return true;
}

void AppendWhole(const std::string& name, const std::string& line) {
    // Append access alone puts each write at the end of the file.
    HANDLE file = CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace revuz
