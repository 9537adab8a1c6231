// The Huada operator itself and its device: construction, connecting and disconnecting the
// device under the current device number (held for the whole export on the lean path), the device
// list and choice, and the operations about the device as a whole (presence, user modes, names).
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "token/ResultCodes.h"
#include "token/SessionContext.h"

namespace pj::huada {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

CHDKeyOperator::CHDKeyOperator(token::DriverCalls calls)
    : lean_(calls == token::DriverCalls::Lean), clock_(platform::CurrentLocalTime) {
    driver_ = std::make_unique<CHDKeyDriverHelper>();
    codec_ = std::make_unique<token::SealCodec>();
    std::snprintf(deviceName_, sizeof(deviceName_), "%s", "华大UsbKey");
    diag::Trace("构造函数");
}

CHDKeyOperator::~CHDKeyOperator() {
    driver_.reset();
    codec_.reset();
    diag::Trace("析构函数");
}

void CHDKeyOperator::SetClock(LocalClock clock) {
    clock_ = clock ? std::move(clock) : LocalClock(platform::CurrentLocalTime);
}

// ---- the device -------------------------------------------------------------------------------

void CHDKeyOperator::BeginExportCall() {
    if (lean_) ++callDepth_;
}

void CHDKeyOperator::EndExportCall() {
    if (!lean_ || callDepth_ == 0 || --callDepth_ > 0) return;
    // A connection the operation still holds stays with it.
    if (heldDevice_ != nullptr && heldReleased_) {
        const HSFunctionTable& fn = driver_->Functions();
        if (fn.HSDisconnectDev != nullptr) fn.HSDisconnectDev(heldDevice_);
    }
    heldDevice_ = nullptr;
    heldReleased_ = false;
}

bool CHDKeyOperator::OpenDevice() {
    const HSFunctionTable& fn = driver_->Functions();
    const bool inCall = lean_ && callDepth_ > 0;
    const int number = DeviceNumber();
    if (inCall && heldDevice_ != nullptr && heldIndex_ == number) {
        device_ = heldDevice_;
        heldReleased_ = false;
        return true;
    }
    device_ = nullptr;
    if (driver_->Call("HSConnectDev", fn.HSConnectDev, number, &device_) != 0) {
        // Whatever a failed connect wrote there is no handle of ours.
        device_ = nullptr;
        return false;
    }
    if (inCall && heldDevice_ == nullptr) {
        heldDevice_ = device_;
        heldIndex_ = number;
        heldReleased_ = false;
    }
    return true;
}

void CHDKeyOperator::CloseDevice() {
    if (lean_ && callDepth_ > 0 && device_ != nullptr && device_ == heldDevice_) {
        // Closed when the export ends.
        heldReleased_ = true;
        device_ = nullptr;
        return;
    }
    const HSFunctionTable& fn = driver_->Functions();
    if (fn.HSDisconnectDev != nullptr) fn.HSDisconnectDev(device_);
    device_ = nullptr;
}

void CHDKeyOperator::CloseConnection() { CloseDevice(); }

int CHDKeyOperator::ListDevices(std::vector<token::KeyDevice>* devices) {
    if (devices == nullptr) return kBadArgument;
    devices->clear();
    const HSFunctionTable& fn = driver_->Functions();
    if (fn.HSConnectDev == nullptr) return kKeyUnreachable;
    // The driver lists nothing: every number the user-mode search tries is asked in turn, on a
    // connection of the listing's own.
    for (int number = 0; number < kDeviceNumberCount; ++number) {
        HSHANDLE device = nullptr;
        if (fn.HSConnectDev(number, &device) != 0) continue;
        token::KeyDevice entry{std::to_string(number), std::string()};
        char area[token::kSerialBufferSize] = {};
        if (fn.HSGetSerial != nullptr && fn.HSGetSerial(device, area) == 0) {
            area[sizeof(area) - 1] = '\0';
            entry.serial = area;
        }
        if (fn.HSDisconnectDev != nullptr) fn.HSDisconnectDev(device);
        devices->push_back(std::move(entry));
    }
    return kOk;
}

int CHDKeyOperator::ChooseDevice(const char* name) {
    if (name == nullptr || device_ != nullptr || heldDevice_ != nullptr) return kBadArgument;
    if (name[0] == '\0') {
        chosenNumber_ = -1;
        return kOk;
    }
    // One decimal digit: the numbers the driver's keys take.
    if (name[1] != '\0' || name[0] < '0' || name[0] >= '0' + kDeviceNumberCount) return kBadArgument;
    chosenNumber_ = name[0] - '0';
    return kOk;
}

std::string CHDKeyOperator::ChosenDevice() const {
    return chosenNumber_ >= 0 ? std::to_string(chosenNumber_) : std::string();
}

// ---- the device as a whole --------------------------------------------------------------------

int CHDKeyOperator::IsExist() {
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("设备不存在");
        return kTokenStepFailed;
    }
    return kOk;
}

bool CHDKeyOperator::IsUserExist(int userMode) {
    diag::Trace("CHDKeyOperator::FindDevice------------------1");
    diag::TraceFormat(1024, "CHDKeyOperator::FindDevice::prmMode::%d", userMode);
    int modeRead = 4;  // matches no mode
    for (int number = 0; number < kDeviceNumberCount; ++number) {
        diag::Trace("CHDKeyOperator::FindDevice------------------1.0");
        currentDeviceIndex_ = number;
        const int readResult = ReadMode(&modeRead);
        // Asked for no mode: a present key whose key information cannot be read is the one.
        if (userMode == 0 && readResult != kOk && IsExist() == kOk) {
            diag::Trace("CHDKeyOperator::FindDevice------------------1.1");
            modeDeviceIndex_[ModeSlot(0)] = number;
            return true;
        }
        diag::Trace("CHDKeyOperator::FindDevice------------------1.2");
        if (readResult != kOk || modeRead != userMode) continue;
        switch (userMode) {
            case token::kUserModeCommon:
                diag::Trace("CHDKeyOperator::FindDevice------------------1.3");
                break;
            case token::kUserModeAdmin:
                diag::Trace("CHDKeyOperator::FindDevice------------------1.4");
                break;
            case token::kUserModeSuper:
                diag::Trace("CHDKeyOperator::FindDevice------------------1.5");
                break;
            default:
                diag::Trace("CHDKeyOperator::FindDevice------------------1.6");
                break;
        }
        modeDeviceIndex_[ModeSlot(userMode)] = number;
        diag::Trace("CHDKeyOperator::FindDevice------------------1.7");
        diag::Trace("CHDKeyOperator::FindDevice------------------2");
        currentDeviceIndex_ = 0;
        return true;
    }
    diag::Trace("CHDKeyOperator::FindDevice------------------2");
    currentDeviceIndex_ = 0;
    return false;
}

void CHDKeyOperator::SwitchUserMode(int userMode) {
    currentUserMode_ = userMode;
    currentDeviceIndex_ = modeDeviceIndex_[ModeSlot(userMode)];
    switch (userMode) {
        case token::kUserModeCommon:
            diag::Trace("切换到用户模式");
            break;
        case token::kUserModeAdmin:
            diag::Trace("切换到管理员模式");
            break;
        case token::kUserModeSuper:
            diag::Trace("切换到超级管理员模式");
            break;
        default:
            diag::Trace("切换到未知用户模式");
            break;
    }
}

int CHDKeyOperator::GetDeviceName(char* name) {
    if (name == nullptr) return 0;
    const std::size_t length = strnlen(deviceName_, sizeof(deviceName_) - 1);
    std::memcpy(name, deviceName_, length);
    name[length] = '\0';
    return static_cast<int>(length);
}

const char* CHDKeyOperator::GetProviderName() { return token::kHuadaProviderName; }

}  // namespace pj::huada
