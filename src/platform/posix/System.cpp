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
// variable is read once, at load; the file is opened at the first line and kept open for
// appending, so each line costs one write and nothing is formatted while the output is off.
namespace {

struct DebugOutputSetting {
    enum class Target { None, Stderr, File } target = Target::None;
    std::string path;
    int fd = -1;  // the file, once the first line opened it

    DebugOutputSetting() { Read(); }
    // Unloading the library closes the file, so repeated loads leave no descriptor behind; a
    // line from a static object destroyed after this one goes nowhere.
    ~DebugOutputSetting() {
        if (fd >= 0) close(fd);
        fd = -1;
        target = Target::None;
    }
    DebugOutputSetting(const DebugOutputSetting&) = delete;
    DebugOutputSetting& operator=(const DebugOutputSetting&) = delete;

    void Read() {
        if (fd >= 0) close(fd);
        fd = -1;
        path.clear();
        const char* value = std::getenv("PJ_DEBUG_OUTPUT");
        if (value == nullptr || *value == '\0') {
            target = Target::None;
        } else if (std::strcmp(value, "stderr") == 0) {
            target = Target::Stderr;
        } else {
            target = Target::File;
            path = value;
        }
    }
    // The file is created private, and a link in its place is not followed: in a shared folder
    // a planted link would otherwise have the trace appended to whatever it points at.
    int Descriptor() {
        if (target == Target::Stderr) return STDERR_FILENO;
        if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        return fd;
    }
};

DebugOutputSetting& Setting() {
    static DebugOutputSetting setting;
    return setting;
}

// Read while the library loads, before any call can write a line.
const bool kSettingReadAtLoad = (Setting(), true);

}  // namespace

bool DebugOutputEnabled() { return Setting().target != DebugOutputSetting::Target::None; }

void RereadDebugOutputSetting() { Setting().Read(); }

void DebugOutputLine(const char* line) {
    DebugOutputSetting& setting = Setting();
    if (setting.target == DebugOutputSetting::Target::None || line == nullptr) return;
    const int fd = setting.Descriptor();
    if (fd < 0) return;
    // The line and its newline in one write: short lines through a buffer on the stack.
    const std::size_t length = std::strlen(line);
    char small[1024];
    std::string large;
    char* text = small;
    if (length + 1 > sizeof(small)) {
        large.resize(length + 1);
        text = large.data();
    }
    std::memcpy(text, line, length);
    text[length] = '\n';
    ssize_t ignored = write(fd, text, length + 1);
    (void)ignored;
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
