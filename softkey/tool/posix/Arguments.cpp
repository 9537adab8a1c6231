#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tool/Arguments.h"
#include "platform/posix/Process.h"


namespace softkey::tool {

// The bytes as given: whether they are UTF-8 is checked where they are used.
std::vector<std::string> TextArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void BinaryStandardOutput() {}

std::string ProgramFolder() {
    char path[PATH_MAX + 1] = {};
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return {};
    std::string self(path, static_cast<std::size_t>(n));
    const std::string::size_type slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

std::string ProgramFile(const std::string& stem) { return stem; }

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return pj::platform::RunProgram(program, args);
}

}  // namespace softkey::tool
