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

// A symbolic link or junction in the file's place is opened as itself and then left alone, so a
// link planted in a shared folder cannot have the lines appended to its target.
void AppendWhole(const std::string& name, const std::string& line) {
    HANDLE file = CreateFileA(name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(file);
        return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace revuz
