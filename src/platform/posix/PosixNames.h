// Name conventions of the POSIX backend, visible to its tests.
#pragma once

#include <string>

namespace pj::platform {

// "C:\x\GEA.dll" -> "C:/x/libGEA.so", "SKF_APP.dll" -> "libSKF_APP.so"; other names unchanged.
std::string PosixLibraryName(const char* windowsName);

}  // namespace pj::platform
