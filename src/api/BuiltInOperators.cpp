// The operators the library knows, in selection order, with the locations of their drivers.
#include <memory>
#include <string>

#include "api/BuiltInDrivers.h"
#include "api/UsbKeyFactory.h"
#include "diag/Trace.h"
#include "huada/HDKeyDriverHelper.h"
#include "huada/HDKeyOperator.h"
#include "platform/Platform.h"
#include "skf/GMKeyOperator.h"

namespace pj::api {

// 6 is IA-64 and 9 is x64: there 32-bit programs live under a folder of their own.
std::string ProgramFilesFolderOf32BitPrograms() {
    const int architecture = platform::NativeProcessorArchitecture();
    const auto kind = architecture == 6 || architecture == 9 ? platform::ProgramFilesKind::X86
                                                             : platform::ProgramFilesKind::Native;
    return platform::ProgramFilesFolder(kind);
}

namespace {

std::string HaiTaiDriverPath() {
    std::string path = ProgramFilesFolderOf32BitPrograms();
    if (path.size() > 259) path.resize(259);
    path += "\\HTDriver\\30686\\GEA.dll";
    return path;
}

}  // namespace

std::unique_ptr<token::CUsbKeyBase> OperatorFor(const BuiltInDriver& driver, token::DriverCalls calls) {
    switch (driver.family) {
        case DriverFamily::Skf: return std::make_unique<skf::CGMKeyOperator>(driver.path.c_str(), calls);
        case DriverFamily::Huada: return std::make_unique<huada::CHDKeyOperator>(calls);
    }
    return nullptr;
}

std::vector<BuiltInDriver> BuiltInDrivers() {
    return {
        {DriverFamily::Skf, DriverLocation::ProgramFiles, HaiTaiDriverPath()},
        {DriverFamily::Skf, DriverLocation::LibrarySearch, "SKF_APP.dll"},
        {DriverFamily::Huada, DriverLocation::LibrarySearch, huada::kHDDriverName},
    };
}

CUsbKeyFactory::OperatorList BuildBuiltInOperators() { return BuildBuiltInOperators(token::DriverCalls::Default); }

CUsbKeyFactory::OperatorList BuildBuiltInOperators(token::DriverCalls calls) {
    const std::vector<BuiltInDriver> drivers = BuiltInDrivers();
    // A path that depends on this machine's folders is traced, so the debug output shows where
    // the library looked.
    for (const BuiltInDriver& driver : drivers) {
        if (driver.location == DriverLocation::ProgramFiles) diag::Trace(driver.path.c_str());
    }
    // A missing driver never stops construction: its operator simply finds no key.
    CUsbKeyFactory::OperatorList operators;
    for (const BuiltInDriver& driver : drivers) operators.push_back(OperatorFor(driver, calls));
    return operators;
}

}  // namespace pj::api
