#include "unit/huada/DriverSearch.h"

#include <windows.h>

#include <string>

namespace pj::huada::testing {

// A bare name is never looked up along PATH or in the current directory: the operator takes the
// driver the fixture has loaded by its path under that name, as the system's own loader does with
// a module already in the process. The folder only has to be there.
bool AddDriverFolderToSearchPath(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace pj::huada::testing
