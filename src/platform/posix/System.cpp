// Time, debug output and system folders on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/Platform.h"

namespace pj::platform {

std::uint32_t TickCountMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

LocalTime CurrentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

// Debug output goes nowhere unless PJ_DEBUG_OUTPUT names "stderr" or a file to append to. The
// variable is read at every line so a test can point it elsewhere between calls.
void DebugOutputLine(const char* line) {
    const char* target = std::getenv("PJ_DEBUG_OUTPUT");
    if (target == nullptr || *target == '\0' || line == nullptr) return;
    std::string text(line);
    text.push_back('\n');
    if (std::strcmp(target, "stderr") == 0) {
        ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
        (void)ignored;
        return;
    }
    const int fd = open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
}

int NativeProcessorArchitecture() {
#if defined(__x86_64__) || defined(__aarch64__)
    return 9;
#else
    return 0;
#endif
}

// One folder serves both kinds: $PJ_PROGRAM_FILES, else /opt.
std::string ProgramFilesFolder(ProgramFilesKind) {
    const char* folder = std::getenv("PJ_PROGRAM_FILES");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/opt";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    if (path.back() != '/') path.push_back('/');
    return path;
}

}  // namespace pj::platform
