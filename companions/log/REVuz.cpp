// Stand-in for the companion log library: every line a caller formats is appended, with a
// newline, to the file named by REVUZ_LOG_FILE; without that variable the lines are dropped.
// Each line goes out in one write in append mode, so lines of several writers never interleave.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#define REVUZ_EXPORT extern "C" __declspec(dllexport)
#else
#include <fcntl.h>
#include <unistd.h>
#define REVUZ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The file name is read at every call, so a test can point the sink elsewhere at run time.
bool LogFileName(std::string& name) {
#if defined(_WIN32)
    // Through the process environment, not the C runtime's copy of it.
    char buffer[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableA("REVUZ_LOG_FILE", buffer, sizeof(buffer));
    if (length == 0 || length >= sizeof(buffer)) return false;
    name.assign(buffer, length);
#else
    const char* value = std::getenv("REVUZ_LOG_FILE");
    if (value == nullptr || *value == '\0') return false;
    name = value;
#endif
    return true;
}

void AppendWhole(const std::string& name, const std::string& line) {
#if defined(_WIN32)
    HANDLE file = CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    const int file = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return;
    ssize_t ignored = write(file, line.data(), line.size());
    (void)ignored;
    close(file);
#endif
}

// Formats with the C rules into a string of whatever length the line needs.
bool FormatLine(std::string& line, const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) return false;
    if (static_cast<std::size_t>(needed) < sizeof(small)) {
        line.assign(small, static_cast<std::size_t>(needed));
        return true;
    }
    line.assign(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(&line[0], line.size(), format, args);
    line.resize(static_cast<std::size_t>(needed));
    return true;
}

}  // namespace

REVUZ_EXPORT void ExtendOutputDebugString(const char* format, ...) {
    // Logging must never fail its caller: every problem ends in silence.
    if (format == nullptr) return;
    try {
        std::string name;
        if (!LogFileName(name)) return;
        std::string line;
        va_list args;
        va_start(args, format);
        const bool formatted = FormatLine(line, format, args);
        va_end(args);
        if (!formatted) return;
        line += '\n';
        AppendWhole(name, line);
    } catch (...) {
    }
}
