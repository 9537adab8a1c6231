/*
 * Reports whether the folder is already an entry of LD_LIBRARY_PATH; the variable is read and not
 * changed.
 */
#include "unit/huada/DriverSearch.h"

#include <cstdlib>

namespace pj::huada::testing {

bool AddDriverFolderToSearchPath(const std::string& folder) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (path == nullptr) return false;
    // Colons at both ends let the first and last entries match too, and keep /a from matching
    // /a/b.
    const std::string list = std::string(":") + path + ":";
    return list.find(":" + folder + ":") != std::string::npos;
}

}  // namespace pj::huada::testing
