// Key management goes to the token operator directly (the product exports no management call):
// the operator of the key's family, bound as the product binds it. Which key: the SKF operator
// bound to --driver, or the first driver of the product's own list whose key is present (the
// HaiTai driver, SKF_APP.dll, then the file-API driver HD_HardAPI.dll), within --family when
// given. A command that writes refuses to guess when keys of both families are present.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "KeyChoice.h"
#include "KeyFamilies.h"
#include "token/UsbKeyBase.h"

namespace sealkey {

// The SKF drivers of the product's own list, in its order: the HaiTai driver under the Program
// Files folder (natively $PJ_PROGRAM_FILES/HTDriver/30686/libGEA.so), then SKF_APP.dll by the
// normal search.
std::vector<std::string> DefaultDriverPaths();

enum class KeyUse { Read, Write };

// A driver a management command looks through: --driver alone when given, else the product's
// list within --family, in its order.
struct ManagementDriver {
    KeyFamily family;
    std::string path;  // as the product names the driver
};
std::vector<ManagementDriver> ManagementDrivers(const Globals& globals);

// The key family as the product tells it from an operator: "SKF (SKF_APP)", "SKF (HaiTai GEA)",
// "file-API (HD_HardAPI)".
std::string FamilyNameOf(pj::token::CUsbKeyBase& keyOperator);

// The serial by the rule GetSerial hands it to clients; empty when unread.
std::string SerialOf(pj::token::CUsbKeyBase& keyOperator);

class ManagedKey {
public:
    // Binds the operator of the key the command works on and checks that its key is present
    // and, with --expect-serial, that it is that key. Reports (unless quiet) and returns an exit
    // code.
    int Open(const Globals& globals, KeyUse use = KeyUse::Read, bool quiet = false);
    // Quietly binds the present key, of either family, whose serial this is (the key a client
    // session is on); --driver stands for the SKF drivers when given. False when none is.
    bool OpenWithSerial(const Globals& globals, const std::string& serial);

    pj::token::CUsbKeyBase& Operator() { return key_->Operator(); }
    // What only the key's own family offers.
    FamilyKey& Family() { return *key_; }
    KeyFamily Kind() const { return key_->Family(); }
    // The driver as the product names it ("SKF_APP.dll", a path, "HD_HardAPI.dll").
    const std::string& DriverPath() const { return driverPath_; }
    // The file the driver is loaded from on this system.
    std::string LoadedDriver() const;
    // The key family as the product tells it from the operator: "SKF (SKF_APP)", ...,
    // "file-API (HD_HardAPI)".
    std::string FamilyName() const;
    // GBK bytes; empty when the key did not tell.
    const std::string& Serial() const { return serial_; }

private:
    std::unique_ptr<FamilyKey> key_;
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
