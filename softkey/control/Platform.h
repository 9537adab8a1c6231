// What a soft driver needs from the system, one backend file per build.
#pragma once

#include <string>

namespace softkey::control {

// The full path of the driver file this code was loaded from (empty when unknown).
std::string OwnModulePath();

// An environment variable of the process, or empty when unset.
std::string ReadEnv(const char* name);

}  // namespace softkey::control
