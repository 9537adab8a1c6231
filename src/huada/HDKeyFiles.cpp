// File storage on Huada keys: the five file primitives every other operation is built from
// (size, free space, delete, read, rewrite of the key information file), each on a device opening
// of its own, and the reads under them (size query and whole read, the read for a rewrite, the
// lean path's read in one call).
#include <cstring>
#include <memory>
#include <vector>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "token/RewriteRead.h"

namespace pj::huada {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

// The range [offset, offset + length) lies inside a file of size bytes, and the offset itself
// does (so even an empty range at the end is refused).
bool InsideFile(std::uint32_t offset, std::uint32_t length, std::uint32_t size) {
    return offset < size && length <= size - offset;
}

}  // namespace

// ---- reads under the primitives ----------------------------------------------------------------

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

}  // namespace pj::huada
