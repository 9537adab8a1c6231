// Key management goes to the token operator directly (the product exports no management call):
// an SKF operator bound to --driver, or to the first driver of the product's own list whose
// key is present.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "skf/GMKeyOperator.h"

namespace sealkey {

// The SKF drivers of the product's own list, in its order: the HaiTai driver under the Program
// Files folder (natively $PJ_PROGRAM_FILES/HTDriver/30686/libGEA.so), then SKF_APP.dll by the
// normal search.
std::vector<std::string> DefaultDriverPaths();

class ManagedKey {
public:
    // Binds the operator and checks that its key is present and, with --expect-serial, that it
    // is that key. Reports (unless quiet) and returns an exit code.
    int Open(const Globals& globals, bool quiet = false);

    pj::skf::CGMKeyOperator& Operator() { return *operator_; }
    const std::string& DriverPath() const { return driverPath_; }
    // The file the driver is loaded from on this system.
    std::string LoadedDriver() const;
    // The key family as the product tells it from the operator: "SKF (SKF_APP)", ...
    std::string Family() const;
    // GBK bytes; empty when the key did not tell.
    const std::string& Serial() const { return serial_; }

private:
    std::unique_ptr<pj::skf::CGMKeyOperator> operator_;
    std::string driverPath_;
    std::string serial_;
};

enum class PlatformVerdict { Accepted, Refused, Unknown };

// Whether the key with this serial was issued for an accepted platform, read through the
// management side (the exports cannot tell a refused key from one without seals). unitId
// receives the platform name when it could be read.
PlatformVerdict ProbePlatform(const Globals& globals, const std::string& serial, std::string* platformName);

// What the user is told to do about a refused platform.
std::string RefusedPlatformMessage(const Globals& globals, const std::string& platformName);

// Texts for the codes of the token operators.
std::string OperatorResultText(int result);

}  // namespace sealkey
