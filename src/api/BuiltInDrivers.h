// The drivers of the operators the library builds at load, in selection order. The registry
// builds its operators from this list, and tools read it to find the same keys the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "token/DriverCalls.h"
#include "token/UsbKeyBase.h"

namespace pj::api {

// Which operator serves a driver.
enum class DriverFamily {
    Skf,    // a CGMKeyOperator over an SKF driver
    Huada,  // the CHDKeyOperator over the Huada library (its binding knows the name)
};

enum class DriverLocation {
    ProgramFiles,   // a full path under the Program Files folder that holds 32-bit programs
    LibrarySearch,  // a bare name, found through the normal library search order
};

struct BuiltInDriver {
    DriverFamily family;
    DriverLocation location;
    std::string path;  // as the operator keeps and compares it (a Windows name or path)
};

// The Program Files folder that holds 32-bit programs on this machine, without a trailing
// separator: where the HaiTai driver is looked for.
std::string ProgramFilesFolderOf32BitPrograms();

// The HaiTai driver GEA.dll under the Program Files folder, then "SKF_APP.dll", then the
// Huada library "HD_HardAPI.dll".
std::vector<BuiltInDriver> BuiltInDrivers();

// The operator that serves a driver of that list, on the driver-call path given; built the way
// the registry builds its own, without its trace of the paths.
std::unique_ptr<token::CUsbKeyBase> OperatorFor(const BuiltInDriver& driver, token::DriverCalls calls);

}  // namespace pj::api
