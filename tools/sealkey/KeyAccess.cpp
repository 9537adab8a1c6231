#include "KeyAccess.h"

#include <cstring>

#include "ExitCodes.h"
#include "Product.h"
#include "Text.h"
#include "api/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "token/SessionContext.h"
#include "platform/Platform.h"
#include "token/ResultCodes.h"

namespace sealkey {

std::vector<std::string> DefaultDriverPaths() {
    std::vector<std::string> paths;
    for (const pj::api::BuiltInDriver& driver : pj::api::BuiltInDrivers()) {
        if (driver.family == pj::api::DriverFamily::Skf) paths.push_back(driver.path);
    }
    return paths;
}

std::string ManagedKey::LoadedDriver() const { return pj::platform::LoadedLibraryName(driverPath_.c_str()); }

std::string ManagedKey::Family() const {
    // The session kind the product gives this operator's keys.
    switch (pj::token::ProviderKindFromName(operator_->GetProviderName())) {
        case pj::token::kSkfApp: return "SKF (SKF_APP)";
        case pj::token::kHaiTai: return "SKF (HaiTai GEA)";
        default: break;
    }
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
        std::string tried;
        for (const std::string& path : candidates) {
            tried += (tried.empty() ? "" : " or ") + pj::platform::LoadedLibraryName(path.c_str());
        }
        return fail(kExitNoKey, "no SKF key found through " + tried + "; plug the key in, or name its driver with --driver PATH");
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
