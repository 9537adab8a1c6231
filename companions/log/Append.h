// The log library's two system services, one file per platform.
#pragma once

#include <string>

namespace revuz {

// The file REVUZ_LOG_FILE names, read at every call so a test can point the sink elsewhere.
bool LogFileName(std::string& name);

// Appends the line in one write, so lines of several writers never interleave.
void AppendWhole(const std::string& name, const std::string& line);

}  // namespace revuz
