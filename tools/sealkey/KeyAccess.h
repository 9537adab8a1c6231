// Key management goes to the token operator directly (the product exports no management call):
// the operator of the key's family, bound as the product binds it, on the device the key is on.
// Which key: one of the devices the SKF driver of --driver offers, or of the drivers of the
// product's own list (the HaiTai driver, SKF_APP.dll, then the Huada driver HD_HardAPI.dll),
// within --family when given; --serial picks it, else the first present one. A command that
// writes refuses to guess when more than one key is present.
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

// A key present on one of the drivers a command looks through, with its family's operator bound
// to that very device (a driver may offer several keys).
struct PresentKey {
    KeyFamily family;
    std::string driverPath;  // as the product names the driver
    std::string device;      // GBK; the device name the operator chose it by (Huada: the key number)
    std::string serial;      // GBK; empty when the key did not tell
    // The device the driver's operator takes when none is chosen: the key a client session
    // lands on when this driver is the library's choice.
    bool firstChoice = false;
    std::unique_ptr<FamilyKey> key;
};

// Every key present on these drivers, in their order and each driver's own device order: the
// one enumeration that 'list' shows and that a management command chooses from, so both count
// the same keys. firstOnly stops at the first key present.
std::vector<PresentKey> FindPresentKeys(const std::vector<ManagementDriver>& drivers, bool firstOnly = false);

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
    // The device of the driver the key is on (GBK), as its operator chose it.
    const std::string& Device() const { return device_; }

private:
    void Take(PresentKey& present);

    std::unique_ptr<FamilyKey> key_;
    std::string driverPath_;
    std::string serial_;
    std::string device_;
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
