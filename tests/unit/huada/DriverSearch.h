// Where the product finds "HD_HardAPI.dll" by bare name: a folder of this test program's own,
// made part of the library search path. One backend file per build.
#pragma once

#include <string>

namespace pj::huada::testing {

// Natively the build puts the folder on this program's LD_LIBRARY_PATH (the loader reads it at
// start only), and this checks that it is there; on Windows, where a bare name is never looked up
// along PATH, the operator finds the copy the fixture loaded by path, and this checks the folder.
bool AddDriverFolderToSearchPath(const std::string& folder);

}  // namespace pj::huada::testing
