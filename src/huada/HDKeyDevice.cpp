// The file-API operator itself, its device and its files: construction, opening and closing the
// device, the five file primitives every other operation is built from, and the operations about
// the device as a whole (presence, PIN, format, initialisation, user modes, names).
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "token/DefaultUserPin.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "token/RewriteRead.h"
#include "token/SessionContext.h"

namespace pj::huada {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

// The range [offset, offset + length) lies inside a file of size bytes, and the offset itself
// does (so even an empty range at the end is refused).
bool InsideFile(std::uint32_t offset, std::uint32_t length, std::uint32_t size) {
    // Testing the offset first keeps size - offset from wrapping, and no sum is formed that could
    // overflow. With size 100 and offset 90, a length of 10 passes and 11 is refused; offset 100
    // is refused for any length.
    return offset < size && length <= size - offset;
}

}  // namespace

CHDKeyOperator::CHDKeyOperator(token::DriverCalls calls)
    : lean_(calls == token::DriverCalls::Lean), clock_(platform::CurrentLocalTime) {
    driver_ = std::make_unique<CHDKeyDriverHelper>();
    codec_ = std::make_unique<token::SealCodec>();
    std::snprintf(deviceName_, sizeof(deviceName_), "%s", "华大UsbKey");
    diag::Trace("构造函数");
}

// Releasing the helper unloads the driver library, so no address taken from its table may be
// called after this.
CHDKeyOperator::~CHDKeyOperator() {
    driver_.reset();
    codec_.reset();
    diag::Trace("析构函数");
}

// An empty clock restores the platform's local time, so clock_ can be called without a check.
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

bool CHDKeyOperator::QuerySize(std::int32_t fileNumber, std::uint32_t* size) {
    const HSFunctionTable& fn = driver_->Functions();
    *size = 0;
    std::uint32_t announced = 0;
    if (driver_->Call("HSReadFile", fn.HSReadFile, device_, fileNumber, static_cast<unsigned char*>(nullptr), &announced) !=
        0) {
        return false;
    }
    if (announced > kMaxFileSize) return false;
    *size = announced;
    return true;
}

bool CHDKeyOperator::ReadWholeFile(std::int32_t fileNumber, std::uint32_t size, std::vector<unsigned char>* file) {
    const HSFunctionTable& fn = driver_->Functions();
    file->assign(size, 0);
    if (fn.HSReadFile == nullptr) return false;
    std::uint32_t delivered = size;
    if (driver_->Call("HSReadFile", fn.HSReadFile, device_, fileNumber, file->data(), &delivered) != 0) return false;
    // What the driver says it delivered counts, never more than it was given room for.
    if (delivered < size) file->resize(delivered);
    return true;
}

bool CHDKeyOperator::ReadWholeFileForRewrite(std::int32_t fileNumber, std::uint32_t size,
                                             std::vector<unsigned char>* file) {
    const HSFunctionTable& fn = driver_->Functions();
    if (fn.HSReadFile == nullptr) return false;
    std::vector<unsigned char> bytes(size, 0);
    const bool delivered = token::ReadForRewrite(
        size, bytes.data(), [this, &fn, fileNumber](unsigned char* area, std::uint32_t capacity, std::uint32_t* read) {
            *read = capacity;
            return fn.HSReadFile(device_, fileNumber, area, read) == 0;
        });
    if (!delivered) return false;
    *file = std::move(bytes);
    return true;
}

bool CHDKeyOperator::ReadInOneCall(std::int32_t fileNumber, std::uint32_t* size, std::vector<unsigned char>* file) {
    const HSFunctionTable& fn = driver_->Functions();
    if (fn.HSReadFile == nullptr) return false;
    // The area is prefilled, so what the driver wrote can be told from what it left: a read whose
    // last reported byte still holds the fill was not shown to deliver what it reports (a driver
    // that answers success without writing leaves the whole area so). The default sequence,
    // into a zeroed file of the size asked, reads it then.
    constexpr unsigned char kUnwritten = 0xA5;
    std::unique_ptr<unsigned char[]> area(new unsigned char[kLeanReadArea]);
    std::memset(area.get(), kUnwritten, kLeanReadArea);
    std::uint32_t delivered = kLeanReadArea;
    if (driver_->Call("HSReadFile", fn.HSReadFile, device_, fileNumber, area.get(), &delivered) != 0 ||
        delivered > kLeanReadArea) {
        return false;
    }
    if (delivered != 0 && area[delivered - 1] == kUnwritten) return false;
    *size = delivered;
    file->assign(area.get(), area.get() + delivered);
    return true;
}

// ---- file primitives --------------------------------------------------------------------------

int CHDKeyOperator::GetFileSize(std::int32_t fileNumber, std::uint32_t* size) {
    std::uint32_t found = 0;
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("GetFileSize 设备打开失败");
        return kKeyUnreachable;
    }
    // The outcome is kept in a local so that the device can be closed before the failure is traced
    // and returned. On failure *size stays untouched, and a null size merely asks whether the file
    // answers.
    const bool answered = QuerySize(fileNumber, &found);
    scope.Close();
    if (!answered) {
        diag::Trace("GetFileSize 设备读取失败");
        return kTokenStepFailed;
    }
    if (size != nullptr) *size = found;
    return kOk;
}

int CHDKeyOperator::GetFreeSize(std::uint32_t* freeSize) {
    if (freeSize != nullptr) *freeSize = 0;
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("GetFreeSize 设备打开失败");
        return kKeyUnreachable;
    }
    const HSFunctionTable& fn = driver_->Functions();
    std::uint32_t free = 0;
    const bool answered = driver_->Call("HSGetFreeSize", fn.HSGetFreeSize, device_, &free) == 0;
    scope.Close();
    if (!answered) {
        diag::Trace("GetFreeSize 设备获取总空间失败");
        return kTokenStepFailed;
    }
    if (freeSize != nullptr) *freeSize = free;
    return kOk;
}

int CHDKeyOperator::DeleteFile(std::int32_t fileNumber) {
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("DeleteFile 设备打开失败");
        return kKeyUnreachable;
    }
    const HSFunctionTable& fn = driver_->Functions();
    const bool deleted = driver_->Call("HSDeleteFile", fn.HSDeleteFile, device_, fileNumber) == 0;
    scope.Close();
    if (!deleted) {
        diag::Trace("DeleteFile 设备删除文件失败");
        return kTokenStepFailed;
    }
    return kOk;
}

int CHDKeyOperator::ReadContent(std::int32_t fileNumber, std::uint32_t offset, std::uint32_t length,
                                unsigned char* destination, std::uint32_t* lengthRead) {
    if (destination == nullptr && length != 0) return kBadArgument;
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("ReadContent 设备打开失败");
        return kKeyUnreachable;
    }
    std::uint32_t size = 0;
    std::vector<unsigned char> file;
    bool read = false;
    if (lean_ && callDepth_ > 0 && ReadInOneCall(fileNumber, &size, &file)) {
        read = true;
        if (!InsideFile(offset, length, size)) {
            diag::Trace("ReadContent 设备试图越界访问文件");
            return kBadArgument;
        }
    } else {
        if (!QuerySize(fileNumber, &size)) {
            diag::Trace("ReadContent 设备读取文件长度失败");
            return kTokenStepFailed;
        }
        if (!InsideFile(offset, length, size)) {
            diag::Trace("ReadContent 设备试图越界访问文件");
            return kBadArgument;
        }
        read = ReadWholeFile(fileNumber, size, &file);
    }
    scope.Close();
    const std::uint32_t available =
        file.size() > offset ? static_cast<std::uint32_t>(file.size()) - offset : std::uint32_t{0};
    const std::uint32_t delivered = available < length ? available : length;
    // A short read hands on only what it delivered, and only to a caller that accepts one.
    if (!read || (lengthRead == nullptr && delivered < length)) {
        diag::Trace("ReadContent 设备读取失败");
        return kTokenStepFailed;
    }
    if (delivered != 0) std::memcpy(destination, file.data() + offset, delivered);
    if (lengthRead != nullptr) *lengthRead = delivered;
    return kOk;
}

int CHDKeyOperator::ReadKeyInfoForRewrite(token::KeyInfoImage& image) {
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("ReadContent 设备打开失败");
        return kKeyUnreachable;
    }
    std::uint32_t size = 0;
    if (!QuerySize(kKeyInfoFileNumber, &size)) {
        diag::Trace("ReadContent 设备读取文件长度失败");
        return kTokenStepFailed;
    }
    if (!InsideFile(0, static_cast<std::uint32_t>(image.size()), size)) {
        diag::Trace("ReadContent 设备试图越界访问文件");
        return kBadArgument;
    }
    std::vector<unsigned char> file;
    const bool read = ReadWholeFileForRewrite(kKeyInfoFileNumber, size, &file);
    scope.Close();
    if (!read) {
        diag::Trace("ReadContent 设备读取失败");
        return kTokenStepFailed;
    }
    std::memcpy(image.data(), file.data(), image.size());
    return kOk;
}

int CHDKeyOperator::WriteContent(std::uint32_t offset, std::uint32_t length, const unsigned char* source) {
    if (source == nullptr && length != 0) return kBadArgument;
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("WriteContent 设备打开失败");
        return kKeyUnreachable;
    }
    std::uint32_t size = 0;
    if (!QuerySize(kKeyInfoFileNumber, &size)) {
        diag::Trace("WriteContent 设备读取文件长度失败");
        return kTokenStepFailed;
    }
    if (!InsideFile(offset, length, size)) {
        diag::Trace("WriteContent 设备试图越界访问文件");
        return kBadArgument;
    }
    std::vector<unsigned char> file;
    // The whole file goes back, so all of it must have been read: a short read would cut it, and
    // bytes a driver did not deliver would replace the key's. A patch of the whole file keeps
    // nothing of the read.
    const bool patchCoversFile = offset == 0 && length == size;
    const bool read = patchCoversFile ? ReadWholeFile(kKeyInfoFileNumber, size, &file)
                                      : ReadWholeFileForRewrite(kKeyInfoFileNumber, size, &file);
    if (!read || file.size() != size) {
        scope.Close();
        diag::Trace("WriteContent 设备读取失败");
        return kTokenStepFailed;
    }
    if (length != 0) std::memcpy(file.data() + offset, source, length);
    const std::int32_t written = driver_->WriteFile(device_, kKeyInfoFileNumber, file.data(), size);
    scope.Close();
    if (written != 0) {
        diag::Trace("WriteContent 设备写入失败");
        return kTokenStepFailed;
    }
    return kOk;
}

// ---- the device as a whole --------------------------------------------------------------------

int CHDKeyOperator::IsExist() {
    // Presence means that the device at currentDeviceIndex_ accepts a connection; no file is read,
    // so a key without key information also counts as present.
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("设备不存在");
        return kTokenStepFailed;
    }
    return kOk;
}

int CHDKeyOperator::VerifyUserKeyPin(const char* pin) {
    lastPinAnswer_ = PinAnswer{};
    // A PIN that could not be remembered whole is refused before the key counts a try.
    const std::size_t length = pin == nullptr ? 0 : strnlen(pin, token::kRememberedPinCapacity);
    if (pin == nullptr || length >= token::kRememberedPinCapacity) {
        diag::Trace("证书口令不正确");
        return kTokenStepFailed;
    }
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("设备打开失败");
        return kKeyUnreachable;
    }
    const HSFunctionTable& fn = driver_->Functions();
    char presented[token::kRememberedPinCapacity] = {};
    std::memcpy(presented, pin, length);
    const std::int32_t result = driver_->Call("HSVerifyUserPin", fn.HSVerifyUserPin, device_, presented);
    token::WipeBytes(presented, sizeof(presented));
    lastPinAnswer_ = PinAnswer{fn.HSVerifyUserPin != nullptr, result};
    scope.Close();
    if (result != 0) {
        diag::Trace("证书口令不正确");
        return kTokenStepFailed;
    }
    rememberedPin_.Assign(pin);
    return kOk;
}

int CHDKeyOperator::LowFormat() {
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("LowFormat 设备打开失败");
        return kKeyUnreachable;
    }
    const HSFunctionTable& fn = driver_->Functions();
    if (driver_->Call("HSErase", fn.HSErase, device_) != 0) {
        scope.Close();
        diag::Trace("LowFormat 设备删除所有文件失败");
        return kTokenStepFailed;
    }
    if (driver_->CreateFile(device_, kKeyInfoFileNumber, token::kKeyInfoFileSize) != 0) {
        scope.Close();
        diag::Trace("LowFormat 设备创建根文件失败");
        return kTokenStepFailed;
    }
    token::KeyInfoImage zeros{};
    const std::int32_t written =
        driver_->WriteFile(device_, kKeyInfoFileNumber, zeros.data(), static_cast<std::uint32_t>(zeros.size()));
    scope.Close();
    if (written != 0) {
        diag::Trace("LowFormat 设备写入根文件失败");
        return kTokenStepFailed;
    }
    return kOk;
}

// All arguments are checked before LowFormat, because that call erases the key; a bad argument
// must return while its contents are still intact.
int CHDKeyOperator::DeviceInit(int userMode, const char* unitId40, const char* userId240) {
    if (unitId40 == nullptr || userId240 == nullptr) return kBadArgument;
    std::string pin;
    if (!token::DefaultUserPin(&pin)) return kBadArgument;
    char hash[41] = {};
    // A failed digest leaves the field empty and initialisation goes on.
    CalcHash(reinterpret_cast<const unsigned char*>(pin.data()), hash);
    // Wiped as soon as the hash is taken, ahead of the mode check, so that early return does not
    // leave the PIN in the string.
    token::WipeBytes(&pin[0], pin.size());
    // The cast folds both bounds into one test: -1 becomes a huge unsigned value and is refused
    // like 4, leaving modes 0 to 3.
    if (static_cast<unsigned int>(userMode) > 3) {
        diag::Trace("获取异常参数值");
        return kBadArgument;
    }
    const token::KeyInfoRecord record = token::DefaultKeyRecord(userMode, unitId40, userId240, hash);
    // Formatting must come first, since it creates the file that holds the record and would wipe a
    // record written earlier. Each step's own result code is passed on to the caller.
    if (const int formatted = LowFormat(); formatted != kOk) {
        diag::Trace("LowFormat 发生错误！");
        return formatted;
    }
    if (const int written = WriteKeyInfo(record); written != kOk) {
        diag::Trace("WriteKeyInfo 发生错误！");
        return written;
    }
    currentDeviceIndex_ = 0;
    return kOk;
}

// Searches the device numbers from 0 upwards for a key of the given mode and notes where it was
// found in modeDeviceIndex_, which SwitchUserMode reads later. The first match wins.
bool CHDKeyOperator::IsUserExist(int userMode) {
    diag::Trace("CHDKeyOperator::FindDevice------------------1");
    diag::TraceFormat(1024, "CHDKeyOperator::FindDevice::prmMode::%d", userMode);
    int modeRead = 4;  // matches no mode
    for (int number = 0; number < kDeviceNumberCount; ++number) {
        diag::Trace("CHDKeyOperator::FindDevice------------------1.0");
        // Opening a device uses currentDeviceIndex_, so it has to be set before ReadMode and
        // IsExist can examine this number.
        currentDeviceIndex_ = number;
        const int readResult = ReadMode(&modeRead);
        // Asked for no mode: a present key whose key information cannot be read is the one.
        if (userMode == 0 && readResult != kOk && IsExist() == kOk) {
            diag::Trace("CHDKeyOperator::FindDevice------------------1.1");
            // This exit leaves currentDeviceIndex_ on the number just found, while the other two
            // exits set it back to 0.
            modeDeviceIndex_[ModeSlot(0)] = number;
            return true;
        }
        diag::Trace("CHDKeyOperator::FindDevice------------------1.2");
        // The result is tested along with the mode because modeRead outlives each pass and could
        // still hold the value of an earlier device.
        if (readResult != kOk || modeRead != userMode) continue;
        // The cases differ only in the line they trace; the mode is recorded in the same way for
        // each of them.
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

// Opens no device; it only takes the number noted for this mode, so IsUserExist should have found
// the mode first. If that search found the key at number 1, it noted 1 and reset the current index
// to 0, and this call makes 1 current.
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

// No capacity is passed, so the caller must provide room for the name and its terminator;
// CUsbKeyFactory::AddOperator hands in 100 bytes. Returns the length without the terminator, or 0
// for a null pointer.
int CHDKeyOperator::GetDeviceName(char* name) {
    if (name == nullptr) return 0;
    const std::size_t length = strnlen(deviceName_, sizeof(deviceName_) - 1);
    std::memcpy(name, deviceName_, length);
    name[length] = '\0';
    return static_cast<int>(length);
}

// CUsbKeyFactory::InitialSession derives the session's provider kind from this text, so changing
// it can change the branch that later calls take.
const char* CHDKeyOperator::GetProviderName() { return token::kHuadaProviderName; }

}  // namespace pj::huada
