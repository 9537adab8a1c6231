/*
 * Puts the folder in front of this process's PATH, so that it is searched before the entries
 * already there.
 */
#include "unit/huada/DriverSearch.h"

#include <windows.h>

#include <string>

namespace pj::huada::testing {

bool AddDriverFolderToSearchPath(const std::string& folder) {
    char current[32768] = {};
    const DWORD length = GetEnvironmentVariableA("PATH", current, sizeof(current));
    // The call returns 0 when there is no value, and the needed size when the buffer is too small;
    // current is used in neither case.
    const std::string path = length > 0 && length < sizeof(current) ? folder + ";" + current : folder;
    return SetEnvironmentVariableA("PATH", path.c_str()) != 0;
}

}  // namespace pj::huada::testing
