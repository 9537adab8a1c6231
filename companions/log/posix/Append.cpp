#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "log/Append.h"

namespace revuz {

bool LogFileName(std::string& name) {
    const char* value = std::getenv("REVUZ_LOG_FILE");
    // A variable set to nothing counts as unset, so the line is dropped.
    if (value == nullptr || *value == '\0') return false;
    name = value;
    return true;
}

// Created private; a link in the file's place is not followed, so a link planted in a shared
// folder cannot have the lines appended to its target.
void AppendWhole(const std::string& name, const std::string& line) {
    const int file = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) return;
    ssize_t ignored = write(file, line.data(), line.size());
    (void)ignored;
    close(file);
}

}  // namespace revuz
