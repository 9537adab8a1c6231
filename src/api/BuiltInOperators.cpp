// The operators the library knows, in selection order, with the locations of their drivers.
#include <string>

#include "api/UsbKeyFactory.h"
#include "diag/Trace.h"
#include "platform/Platform.h"
#include "skf/GMKeyOperator.h"

namespace pj::api {

namespace {
// 6 is IA-64 and 9 is x64: there the 32-bit driver lives under the folder of 32-bit programs.
std::string HaiTaiDriverPath() {
    const int architecture = platform::NativeProcessorArchitecture();
    const auto kind = architecture == 6 || architecture == 9 ? platform::ProgramFilesKind::X86
                                                             : platform::ProgramFilesKind::Native;
    std::string path = platform::ProgramFilesFolder(kind);
    if (path.size() > 259) path.resize(259);
    path += "\\HTDriver\\30686\\GEA.dll";
    return path;
}
}  // namespace

CUsbKeyFactory::OperatorList BuildBuiltInOperators() {
    const std::string haiTaiPath = HaiTaiDriverPath();
    diag::Trace(haiTaiPath.c_str());
    // A missing driver never stops construction: its operator simply finds no key.
    CUsbKeyFactory::OperatorList operators;
    operators.push_back(std::make_unique<skf::CGMKeyOperator>(haiTaiPath.c_str()));
    operators.push_back(std::make_unique<skf::CGMKeyOperator>("SKF_APP.dll"));
    return operators;
}

}  // namespace pj::api
