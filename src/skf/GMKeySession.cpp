// The SKF operator itself and its session layer: connecting the key, opening its application,
// closing both, and the operations that are about the connection (presence, PIN, user mode).
#include <cstring>
#include <vector>

#include "skf/DeviceInfo.h"
#include "skf/GMKeyOperator.h"
#include "skf/KeyWalks.h"
#include "token/ResultCodes.h"
#include "token/SessionContext.h"

namespace pj::skf {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

CGMKeyOperator::CGMKeyOperator(const char* driverPath, token::DriverCalls calls) : sink_(diag::ResolveLogSink()) {
    const char* path = driverPath != nullptr ? driverPath : "";
    if (calls == token::DriverCalls::Lean) lean_ = std::make_unique<LeanCalls>();
    driver_ = std::make_unique<CGMKeyDriverHelper>(path);
    driver_->UseLeanCalls(lean_.get());
    codec_ = std::make_unique<token::SealCodec>();
    driverPath_ = path;
    if (driverPath_.size() > 259) driverPath_.resize(259);
}

// Releases the driver helper, then the codec, then the device list, with a trace around each step
// so that the last line written shows how far the teardown got.
CGMKeyOperator::~CGMKeyOperator() {
    const char* self = "CGMKeyOperator::~CGMKeyOperator";
    sink_("%s--------------1::%s", self, driverPath_.c_str());
    sink_("%s--------------2", self);
    driver_.reset();
    sink_("%s--------------3", self);
    sink_("%s--------------4", self);
    codec_.reset();
    sink_("%s--------------5", self);
    keptDevices_ = NameList();
    sink_("%s--------------6", self);
}

void CGMKeyOperator::BeginExportCall() {
    if (exportDepth_++ == 0) connectedInCall_ = false;
    if (lean_) lean_->Begin();
}

void CGMKeyOperator::EndExportCall() {
    if (exportDepth_ > 0) --exportDepth_;
    if (lean_) driver_->EndLeanCall();
}

// ---- the nesting rule --------------------------------------------------------------------------

int SessionScope::Connect() {
    // The raw result is kept because Close needs the difference between 0 and -1, which the
    // returned kOk hides. If an outer operation got 0 and an inner one gets -1, both go on, but
    // only the outer one disconnects.
    connectResult_ = operator_.ConnectDev();
    return connectResult_ == 0 || connectResult_ == -1 ? kOk : kKeyUnreachable;
}

// Needs a connected device, so Connect comes first. As there, -1 counts as success but leaves the
// closing to the operation that opened the application.
int SessionScope::Open() {
    openResult_ = operator_.OpenApplication();
    return openResult_ == 0 || openResult_ == -1 ? kOk : kTokenStepFailed;
}

int SessionScope::ConnectAndOpen() {
    if (Connect() != kOk) return kKeyUnreachable;
    return Open();
}

// Closes the application before the device it was opened on. Both results then go back to 1, so
// the destructor does nothing after an explicit Close. In LowFormat, for example, each DeleteFile
// finds everything open, gets -1 and closes nothing.
void SessionScope::Close() {
    if (openResult_ == 0) operator_.CloseApplication();
    if (connectResult_ == 0) operator_.CloseDevice();
    openResult_ = 1;
    connectResult_ = 1;
}

// ---- connection ----------------------------------------------------------------------------------

int CGMKeyOperator::ConnectDev() {
    sink_("GMKeyOperator...ConnectDev...1");
    if (connected_) {
        sink_("GMKeyOperator...ConnectDev...2.4");
        return -1;
    }
    sink_("GMKeyOperator...ConnectDev...2");

    auto listDevices = [this](LPSTR list, ULONG* size) { return driver_->EnumDev(list, size); };
    auto connectFirst = [this]() -> bool {
        std::string target = DeviceToConnect();
        if (target.empty()) return false;
        return driver_->ConnectDev(&target[0], &device_) == SAR_OK;
    };

    if (haveKeptDevices_) {
        sink_("GMKeyOperator...ConnectDev...2.2");
        if (!connectFirst()) {
            // Inside one exported call whose earlier connection reached the key, the key it was
            // reading has been pulled out: a key listed now would pair one key's answers with
            // another's (a seal's name with the other key's picture), so the call fails instead.
            if (exportDepth_ > 0 && connectedInCall_) return 1;
            // The key listed last time is gone: list anew.
            sink_("GMKeyOperator...ConnectDev...2.2.1");
            if (keptDevices_.Enumerate(listDevices, [this] { sink_("GMKeyOperator...ConnectDev...2.2.2"); }) !=
                SAR_OK) {
                return 1;
            }
            sink_("GMKeyOperator...ConnectDev...2.2.3");
            if (!connectFirst()) return 1;
            sink_("GMKeyOperator...ConnectDev...2.2.4");
            sink_("GMKeyOperator...ConnectDev...2.3");
        }
    } else {
        sink_("GMKeyOperator...ConnectDev...2.1");
        const ULONG listed = keptDevices_.Enumerate(listDevices, [this] {
            sink_("GMKeyOperator...ConnectDev......2.1.1");
            haveKeptDevices_ = true;
        });
        if (listed != SAR_OK) return 1;
        sink_("GMKeyOperator...ConnectDev...2.1.2");
        if (!connectFirst()) return 1;
        sink_("GMKeyOperator...ConnectDev...2.1.3");
    }
    connected_ = true;
    if (exportDepth_ > 0) connectedInCall_ = true;
    sink_("GMKeyOperator...ConnectDev...3");
    return 0;
}

std::string CGMKeyOperator::DeviceToConnect() const {
    if (chosenDevice_.empty()) return keptDevices_.First();
    for (const std::string& name : keptDevices_.Names()) {
        if (name == chosenDevice_) return name;
    }
    // The chosen key is not among those listed: no other takes its place.
    return std::string();
}

int CGMKeyOperator::ChooseDevice(const char* name) {
    if (name == nullptr || connected_) return kBadArgument;
    const std::size_t length = strnlen(name, 256);
    if (length > 255) return kBadArgument;
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(name[i]) < 0x20) return kBadArgument;
    }
    if (chosenDevice_.compare(0, std::string::npos, name, length) == 0) return kOk;
    chosenDevice_.assign(name, length);
    // What was listed for the other choice (on the lean path: that device alone) decides nothing
    // for this one.
    keptDevices_ = NameList();
    haveKeptDevices_ = false;
    if (lean_) lean_->ChooseDevice(chosenDevice_);
    return kOk;
}

int CGMKeyOperator::ListDevices(std::vector<token::KeyDevice>* devices) {
    if (devices == nullptr) return kBadArgument;
    devices->clear();
    NameList names;
    if (names.Enumerate([this](LPSTR list, ULONG* size) { return driver_->EnumDevDirect(list, size); }) != SAR_OK) {
        return kKeyUnreachable;
    }
    for (const std::string& name : names.Names()) {
        token::KeyDevice entry{name, std::string()};
        std::string writable = name;
        DEVHANDLE device = nullptr;
        if (driver_->ConnectDevDirect(&writable[0], &device) == SAR_OK && device != nullptr) {
            // The serial by ReadSerial's rule: the device information's, terminated here.
            DeviceInfoArea info;
            if (driver_->GetDevInfo(device, info.Record()) == SAR_OK) entry.serial = info.SerialNumber();
            driver_->DisConnectDevDirect(device);
        }
        devices->push_back(std::move(entry));
    }
    return kOk;
}

int CGMKeyOperator::OpenApplication() {
    sink_("GMKeyOperator...OpenApplication...1");
    // Same convention as ConnectDev: -1 tells the caller that an enclosing operation opened the
    // application and will close it.
    if (applicationOpen_) {
        sink_("GMKeyOperator...OpenApplication...5");
        return -1;
    }
    if (OpenFirstApplication() != SAR_OK) return 1;
    sink_("GMKeyOperator...OpenApplication...4");
    applicationOpen_ = true;
    return 0;
}

// Closes only the application and leaves the device connected. The handle is dropped whatever the
// driver answers, so it is not closed a second time; the driver's result only goes to the trace.
void CGMKeyOperator::CloseApplication() {
    sink_("GMKeyOperator...CloseApplication...%s...1", driverPath_.c_str());
    if (application_ != nullptr) {
        const ULONG result = driver_->CloseApplication(application_);
        application_ = nullptr;
        sink_("GMKeyOperator...CloseApplication...%s...2:%ld", driverPath_.c_str(), static_cast<long>(result));
    }
    applicationOpen_ = false;
}

// Closes the application first because it was opened through the device handle. Handles and flags
// are reset together, so a second call makes no driver call and a later ConnectDev starts afresh.
void CGMKeyOperator::CloseDevice() {
    sink_("GMKeyOperator...CloseDevice...1");
    sink_("GMKeyOperator...CloseDevice...2");
    if (application_ != nullptr) {
        driver_->CloseApplication(application_);
        application_ = nullptr;
        applicationOpen_ = false;
        sink_("GMKeyOperator...CloseDevice...2.1");
    }
    sink_("GMKeyOperator...CloseDevice...3");
    if (device_ != nullptr) {
        driver_->DisConnectDev(device_);
        device_ = nullptr;
        sink_("GMKeyOperator...CloseDevice...3.1");
    }
    connected_ = false;
    applicationOpen_ = false;
    sink_("GMKeyOperator...CloseDevice...4");
}

// ---- presence, PIN, user mode ----------------------------------------------------------------------

int CGMKeyOperator::IsExist() {
    const char* path = driverPath_.c_str();
    sink_("CGMKeyOperator...IsExist...%s...1", path);
    SessionScope scope(*this);
    // Here 1 means absent and 0 present, so callers compare with 0 and do not read the result as a
    // truth value.
    if (scope.Connect() != kOk) return 1;
    sink_("CGMKeyOperator...IsExist...%s...2", path);
    if (driverPath_ == "SKFAPI20061.dll" || driverPath_ == "SCCAP11V211.dll") {
        // These drivers list a device before it carries an application; only one with an
        // application counts as present.
        sink_("CGMKeyOperator...IsExist...%s...2。1", path);
        // Bypasses OpenApplication, so applicationOpen_ is not set and the scope knows nothing of
        // this handle. That is why it is closed and cleared by hand, while the scope still
        // disconnects the device on the failing return.
        if (OpenFirstApplication(false) != SAR_OK) return 1;
        driver_->CloseApplication(application_);
        application_ = nullptr;
    }
    scope.Close();
    sink_("CGMKeyOperator...IsExist...%s...4", path);
    return 0;
}

int CGMKeyOperator::VerifyUserKeyPin(const char* pin) {
    sink_("GMKeyOperator...VerifyUserKeyPin...1");
    // A PIN that could not be remembered whole for the re-authentication is refused before the
    // key counts a try.
    if (!token::FitsRememberedPin(pin)) return token::kBadArgument;
    SessionScope scope(*this);
    scope.Connect();  // a failure shows in the next step
    sink_("GMKeyOperator...VerifyUserKeyPin...2");
    if (scope.Open() != kOk) return kTokenStepFailed;
    sink_("GMKeyOperator...VerifyUserKeyPin...3");
    if (!PresentUserPin(pin)) return kTokenStepFailed;
    // The key that accepted it, asked on the same connection: a PIN is presented later only to
    // that key (a key pulled out meanwhile takes this handle with it, so the answer is its own).
    const std::string serial = ConnectedSerial();
    if (serial.empty()) return kTokenStepFailed;
    sink_("GMKeyOperator...VerifyUserKeyPin...4");
    rememberedPin_.Assign(pin);
    pinKeySerial_ = serial;
    scope.Close();
    sink_("GMKeyOperator...VerifyUserKeyPin...5");
    return kOk;
}

bool CGMKeyOperator::Reauthenticate() {
    return !rememberedPin_.Empty() && ConnectedSerial() == pinKeySerial_ && PresentUserPin(rememberedPin_.CStr());
}

std::string CGMKeyOperator::ConnectedSerial() {
    DeviceInfoArea info;
    if (device_ == nullptr || driver_->GetDevInfo(device_, info.Record()) != SAR_OK) return std::string();
    return info.SerialNumber();
}

bool CGMKeyOperator::PresentUserPin(const char* pin) {
    lastPinAnswer_ = PinAnswer{};
    return PresentPin(pin, [this](LPSTR presented) {
        ULONG retries = 0;
        const ULONG result = driver_->VerifyPIN(application_, presented, &retries);
        lastPinAnswer_ = PinAnswer{true, result, retries};
        return result;
    });
}

// Hands the shared walk two driver calls, one listing the applications of device_ and one opening
// a name into application_. The device must be connected. IsExist asks for the silent form;
// OpenApplication gets a trace for each of the two steps.
ULONG CGMKeyOperator::OpenFirstApplication(bool traced) {
    auto list = [this](LPSTR names, ULONG* size) { return driver_->EnumApplication(device_, names, size); };
    auto open = [this](LPSTR name) { return driver_->OpenApplication(device_, name, &application_); };
    if (!traced) return skf::OpenFirstApplication(list, open);
    return skf::OpenFirstApplication(list, open, [this] { sink_("GMKeyOperator...OpenApplication...2"); },
                                     [this] { sink_("GMKeyOperator...OpenApplication...3"); });
}

// Goes through up to four device indexes, reading the mode at each, and stores the index that
// matches for SwitchUserMode. The scope keeps one connection over the whole walk, so the nested
// ReadMode and IsExist calls do not connect anew.
bool CGMKeyOperator::IsUserExist(int userMode) {
    sink_("GMKeyOperator...IsUserExist...1:%d", userMode);
    sink_("GMKeyOperator...FindDevice...1:%d", userMode);
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return false;
    sink_("GMKeyOperator...FindDevice...2");
    int modeRead = 4;  // matches no mode
    bool found = false;
    for (int index = 0; index < 4 && !found; ++index) {
        sink_("GMKeyOperator...FindDevice...3");
        currentDeviceIndex_ = index;
        const int readResult = ReadMode(&modeRead);
        // Mode 0 is also found when the mode cannot be read but a key is present. For other modes
        // a failed read just moves on to the next index.
        if (userMode == 0 && readResult != kOk && IsExist() == 0) {
            sink_("GMKeyOperator...FindDevice...3.1");
            modeDeviceIndex_[ModeSlot(0)] = index;
            scope.Close();
            return true;
        }
        sink_("GMKeyOperator...FindDevice...4");
        if (readResult == kOk) {
            sink_("GMKeyOperator...FindDevice...4.1");
            if (modeRead == userMode) {
                sink_("GMKeyOperator...FindDevice...4.2");
                // ModeSlot maps modes 1 to 3 to places 0 to 2 and any other value to place 3. Mode
                // 2 found at index 0 thus stores 0 in modeDeviceIndex_[1].
                modeDeviceIndex_[ModeSlot(userMode)] = index;
                found = true;
            }
        }
    }
    scope.Close();
    currentDeviceIndex_ = 0;
    sink_("GMKeyOperator...FindDevice...5");
    sink_("GMKeyOperator...IsUserExist...2");
    return found;
}

// Takes the index that IsUserExist last stored for this mode, or 0 if it has stored none. It
// neither contacts the key nor checks that the mode exists.
void CGMKeyOperator::SwitchUserMode(int userMode) {
    currentUserMode_ = userMode;
    currentDeviceIndex_ = modeDeviceIndex_[ModeSlot(userMode)];
}

// Returns the length without the terminator, and 0 for a null buffer. At most 49 characters are
// copied, so 50 bytes of room are enough.
int CGMKeyOperator::GetDeviceName(char* name) {
    if (name == nullptr) return 0;
    const std::size_t length = strnlen(deviceName_, 49);
    std::memcpy(name, deviceName_, length);
    name[length] = '\0';
    return static_cast<int>(length);
}

const char* CGMKeyOperator::GetProviderName() {
    // This driver is matched by its whole path, so a directory in front of the name would not
    // match; the next test accepts its name anywhere in the path. Other drivers give an empty
    // string, not null.
    if (driverPath_ == "SKF_APP.dll") return token::kSkfAppProviderName;
    if (driverPath_.find("GEA.dll") != std::string::npos) return token::kHaiTaiProviderName;
    return "";
}

// The SKF family signs through the raw signing sequence, not through these.
int CGMKeyOperator::GetSignature(const unsigned char*, int, unsigned char*, std::uint32_t*) { return kOk; }
int CGMKeyOperator::GetPublicKey(unsigned char*, std::uint32_t*) { return kOk; }
int CGMKeyOperator::VerifySign(const unsigned char*, int, const unsigned char*, int, const unsigned char*, int,
                               unsigned char*) {
    return kOk;
}
int CGMKeyOperator::CheckSealValidity(int) { return kOk; }

}  // namespace pj::skf
