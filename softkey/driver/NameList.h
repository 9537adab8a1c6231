// The GM/T 0016 name list of the enumeration entries.
#pragma once

#include <string>
#include <vector>

#include "skf/SkfTypes.h"

namespace softkey::driver {

// Each name NUL-terminated, then one more NUL. An empty list is two NULs ("\0\0", size 2), so a
// reader that looks for the double NUL finds it. A null buffer asks for the size; a size smaller
// than needed gives SAR_BUFFER_TOO_SMALL with the size needed.
pj::skf::ULONG PutNameList(const std::vector<std::string>& names, pj::skf::LPSTR buffer, pj::skf::ULONG* size);

}  // namespace softkey::driver
