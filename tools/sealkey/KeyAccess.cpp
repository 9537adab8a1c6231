#include "KeyAccess.h"

#include <cstring>

#include "ExitCodes.h"
#include "Product.h"
#include "System.h"
#include "Text.h"
#include "api/AcceptedPlatforms.h"
#include "platform/Platform.h"
#include "token/ResultCodes.h"

namespace sealkey {

std::vector<std::string> DefaultDriverPaths() {
    // 6 is IA-64 and 9 is x64: there the 32-bit driver lives under the folder of 32-bit programs.
    const int architecture = pj::platform::NativeProcessorArchitecture();
    const auto kind = architecture == 6 || architecture == 9 ? pj::platform::ProgramFilesKind::X86
                                                             : pj::platform::ProgramFilesKind::Native;
    return {pj::platform::ProgramFilesFolder(kind) + "\\HTDriver\\30686\\GEA.dll", "SKF_APP.dll"};
}

std::string DriverFamily(const std::string& driverPath) {
    if (driverPath == "SKF_APP.dll") return "SKF (SKF_APP)";
    if (driverPath.find("GEA.dll") != std::string::npos) return "SKF (HaiTai GEA)";
    return "SKF";
}

int ManagedKey::Open(const Globals& globals, bool quiet) {
    auto fail = [quiet](int code, const std::string& message) { return quiet ? code : Fail(code, message); };
    // The operators load the picture codec by bare name; let them find the one beside the product.
    PreloadCompanions(FolderOf(ProductLibraryPath(globals)));
    std::vector<std::string> candidates;
    if (!globals.driver.empty()) {
        pj::platform::LibraryHandle probe = pj::platform::LoadLibraryByName(globals.driver.c_str());
        if (probe == nullptr) {
            return fail(kExitFile, "cannot load the SKF driver " + globals.driver + "; check the path given with --driver");
        }
        pj::platform::FreeLibraryHandle(probe);
        candidates.push_back(globals.driver);
    } else {
        candidates = DefaultDriverPaths();
    }
    for (const std::string& path : candidates) {
        auto keyOperator = std::make_unique<pj::skf::CGMKeyOperator>(path.c_str());
        if (keyOperator->IsExist() != pj::token::kOk) continue;
        operator_ = std::move(keyOperator);
        driverPath_ = path;
        break;
    }
    if (!operator_) {
        if (!globals.driver.empty()) {
            return fail(kExitNoKey, "no key answers through the driver " + globals.driver + "; plug the key in and try again");
        }
        return fail(kExitNoKey, "no SKF key found through " + sys::LoadedDriverName(candidates[0]) + " or " +
                                    sys::LoadedDriverName(candidates[1]) +
                                    "; plug the key in, or name its driver with --driver PATH");
    }
    char serial[64] = {};
    if (operator_->ReadSerial(serial) == pj::token::kOk) serial_ = FieldText(serial, 32);
    if (!globals.expectSerial.empty()) {
        std::string expected;
        if (serial_.empty() || !Given(globals, globals.expectSerial, expected) || expected != serial_) {
            return fail(kExitNoKey, "the key found has serial " + Shown(globals, serial_) + ", not " + globals.expectSerial +
                                        "; remove other keys or check --expect-serial");
        }
    }
    return kExitOk;
}

PlatformVerdict ProbePlatform(const Globals& globals, const std::string& serial, std::string* platformName) {
    ManagedKey key;
    Globals quiet = globals;
    quiet.expectSerial.clear();
    if (key.Open(quiet, true) != kExitOk) return PlatformVerdict::Unknown;
    // Only a reading of the very key the session is on tells anything about it.
    if (serial.empty() || key.Serial() != serial) return PlatformVerdict::Unknown;
    char unitId[pj::api::kUnitIdLength + 1] = {};
    if (key.Operator().ReadUnitId(unitId) != pj::token::kOk) return PlatformVerdict::Unknown;
    const std::string name = pj::api::PlatformNameFromUnitId(unitId, pj::api::kUnitIdLength);
    if (platformName != nullptr) *platformName = name;
    return pj::api::IsAcceptedPlatform(name) ? PlatformVerdict::Accepted : PlatformVerdict::Refused;
}

std::string RefusedPlatformMessage(const Globals& globals, const std::string& platformName) {
    return "the key was issued for the platform '" + Shown(globals, platformName) +
           "', which this library does not accept; issue it for an accepted one (sealkey platforms, sealkey init)";
}

std::string OperatorResultText(int result) {
    switch (result) {
        case pj::token::kOk: return "done";
        case pj::token::kKeyUnreachable: return "the key could not be reached";
        case pj::token::kTokenStepFailed: return "a step on the key failed (application, file or conversion)";
        case pj::token::kBadArgument: return "the key operator refused an argument";
        case pj::token::kSealNameExists: return "a seal of that name is already on the key";
        case pj::token::kNoFreeSpace: return "the key has no room for the picture";
        default: break;
    }
    return "result " + std::to_string(result);
}

}  // namespace sealkey
