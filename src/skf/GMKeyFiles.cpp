// File storage on SKF keys. A file number becomes a file name under one of two naming schemes;
// reads follow whichever scheme the key lists, writes and deletes use the library's own.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "diag/Trace.h"
#include "skf/DeviceInfo.h"
#include "skf/GMKeyOperator.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "token/RewriteRead.h"

namespace pj::skf {

using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

constexpr int kKeyInfoFileNumber = 1;
constexpr std::uint32_t kKeyInfoFileSize = 1024;
constexpr std::string_view kOwnKeyInfoName = "VNFILE01";
constexpr std::string_view kAlternativeKeyInfoName = "SKFFile01";

// The values are what a driver-call path may remember between calls.
enum class Scheme { None = 0, Own = 1, Alternative = 2 };

bool BeginsWith(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

// One listed name, traced under the caller's prefix: 2.1 the name, 2.2 alternative, 2.4 own,
// 2.5 neither. None when it shows no scheme.
Scheme SchemeOfListedName(std::string_view name, const char* tracePrefix) {
    diag::TraceFormat(1024, "%s2.1%.*s", tracePrefix, static_cast<int>(name.size()), name.data());
    if (BeginsWith(name, kAlternativeKeyInfoName)) {
        diag::TraceFormat(256, "%s2.2", tracePrefix);
        return Scheme::Alternative;
    }
    if (BeginsWith(name, kOwnKeyInfoName)) {
        diag::TraceFormat(256, "%s2.4", tracePrefix);
        return Scheme::Own;
    }
    diag::TraceFormat(256, "%s2.5", tracePrefix);
    return Scheme::None;
}

// The first listed name that shows a scheme decides it for the whole request; the names after
// it are not looked at.
Scheme DetectScheme(const char* list, std::size_t used, const char* tracePrefix) {
    Scheme scheme = Scheme::None;
    NameList::VisitNames(list, used, [&scheme, tracePrefix](std::string_view name) {
        scheme = SchemeOfListedName(name, tracePrefix);
        return scheme == Scheme::None;
    });
    return scheme;
}

Scheme DetectScheme(const NameList& files, const char* tracePrefix) {
    for (const std::string& name : files.Names()) {
        const Scheme scheme = SchemeOfListedName(name, tracePrefix);
        if (scheme != Scheme::None) return scheme;
    }
    return Scheme::None;
}

}  // namespace

// The key information file, read at nearly every call, has a fixed name under each scheme.
std::string CGMKeyOperator::OwnFileName(int fileNumber) {
    if (fileNumber == kKeyInfoFileNumber) return std::string(kOwnKeyInfoName);
    char name[20] = {};
    std::snprintf(name, sizeof(name), "VNFILE%02d", fileNumber - 90);
    return name;
}

std::string CGMKeyOperator::AlternativeFileName(int fileNumber) {
    if (fileNumber == kKeyInfoFileNumber) return std::string(kAlternativeKeyInfoName);
    char name[20] = {};
    std::snprintf(name, sizeof(name), "SKFFile%d", fileNumber);
    return name;
}

int CGMKeyOperator::GetFileSize(int fileNumber, std::uint32_t* size) {
    sink_("GMKeyOperator...GetFileSize...1");
    if (size == nullptr) return kTokenStepFailed;
    // The files are listed only until the path knows the naming scheme (the default path never
    // does); a remembered scheme whose name fails is listed afresh once.
    auto scheme = static_cast<Scheme>(driver_->Path().RememberedScheme());
    const bool remembered = scheme != Scheme::None;
    if (!remembered) {
        NameList files;
        if (files.Enumerate([this](LPSTR list, ULONG* len) { return driver_->EnumFiles(application_, list, len); }) !=
            SAR_OK) {
            return kTokenStepFailed;
        }
        diag::Trace("CHDGMKeyOperator::GetFileSize--------------1.1");
        scheme = DetectScheme(files, "CHDGMKeyOperator::GetFileSize----------------");
        if (scheme == Scheme::None) {
            diag::Trace("CHDGMKeyOperator::GetFileSize----------------2.6");
            return 1;
        }
        driver_->Path().RememberScheme(static_cast<int>(scheme));
    }
    std::string name = scheme == Scheme::Own ? OwnFileName(fileNumber) : AlternativeFileName(fileNumber);
    diag::Trace("CHDGMKeyOperator::GetFileSize--------------2.7");
    // Room beyond the record in case a driver writes a longer one.
    union {
        FILEATTRIBUTE record;
        unsigned char bytes[256];
    } info{};
    if (driver_->GetFileInfo(application_, &name[0], &info.record) != SAR_OK) {
        if (!remembered) return kTokenStepFailed;
        driver_->Path().ForgetScheme();
        return GetFileSize(fileNumber, size);
    }
    *size = info.record.FileSize;
    diag::Trace("CHDGMKeyOperator::GetFileSize--------------3");
    diag::TraceFormat(256, "FileSize::%d", static_cast<int>(*size));
    return kOk;
}

int CGMKeyOperator::GetFreeSize(std::uint32_t* size) {
    sink_("GMKeyOperator...GetFreeSize...1");
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    sink_("GMKeyOperator...GetFreeSize...2");
    DeviceInfoArea info;
    if (driver_->GetDevInfo(device_, info.Record()) != SAR_OK) return kTokenStepFailed;
    sink_("GMKeyOperator...GetFreeSize...3");
    const std::uint32_t freeSpace = info.FreeSpace();
    scope.Close();
    sink_("GMKeyOperator...GetFreeSize...4:%d", static_cast<int>(freeSpace));
    // size may be null, in which case the value is only traced.
    if (size != nullptr) *size = freeSpace;
    return kOk;
}

int CGMKeyOperator::ReadPictureFileSize(int sealId, std::uint32_t* size) {
    SessionScope scope(*this);
    if (const int result = scope.ConnectAndOpen(); result != kOk) return result;
    return GetFileSize(sealId, size);
}

int CGMKeyOperator::ReadDeviceTexts(token::DeviceTexts* texts) {
    if (texts == nullptr) return token::kBadArgument;
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    DeviceInfoArea info;
    if (driver_->GetDevInfo(device_, info.Record()) != SAR_OK) return kTokenStepFailed;
    scope.Close();
    texts->manufacturer = info.Manufacturer();
    texts->label = info.Label();
    const VERSION hardware = info.HardwareVersion();
    const VERSION firmware = info.FirmwareVersion();
    texts->hardware = {hardware.major, hardware.minor};
    texts->firmware = {firmware.major, firmware.minor};
    return kOk;
}

int CGMKeyOperator::ReadContent(int fileNumber, std::uint32_t offset, std::uint32_t length, unsigned char* buffer,
                                std::uint32_t* lengthRead) {
    diag::Trace("CHDGMKeyOperator::ReadContent----------------1");
    diag::Trace("CHDGMKeyOperator::ReadContent----------------2");
    if (buffer == nullptr && length != 0) return kTokenStepFailed;

    auto scheme = static_cast<Scheme>(driver_->Path().RememberedScheme());
    const bool remembered = scheme != Scheme::None;
    if (!remembered) {
        // One fixed-size listing: a list that does not fit in 1024 bytes fails.
        char list[1025] = {};
        ULONG listLength = 1024;
        if (driver_->EnumFiles(application_, list, &listLength) != SAR_OK) return kTokenStepFailed;
        scheme = DetectScheme(list, listLength < 1024 ? listLength : 1024, "CHDGMKeyOperator::ReadContent----------------");
        if (scheme == Scheme::None) {
            diag::Trace("CHDGMKeyOperator::ReadContent----------------2.6");
            return kTokenStepFailed;
        }
        driver_->Path().RememberScheme(static_cast<int>(scheme));
    }
    std::string name = scheme == Scheme::Own ? OwnFileName(fileNumber) : AlternativeFileName(fileNumber);
    diag::Trace("CHDGMKeyOperator::ReadContent----------------2.7");
    diag::TraceFormat(1024, "REVUZ...SKF_ReadFile1...文件名:%s 文件偏移:%d 文件长度:%ld ", name.c_str(),
                      static_cast<int>(offset), static_cast<long>(length));

    ULONG read = length;
    const ULONG result = driver_->ReadFile(application_, &name[0], offset, length, buffer, &read);
    diag::TraceFormat(1024, "REVUZ...SKF_ReadFile2...文件名:%s返回值:%ld 文件偏移:%d 要读取长度:%d 实际读取长度:%ld ",
                      name.c_str(), static_cast<long>(result), static_cast<int>(offset), static_cast<int>(length),
                      static_cast<long>(read));
    if (result != SAR_OK) {
        diag::Trace("CHDGMKeyOperator::ReadContent----------------2.8");
        if (!remembered) return kTokenStepFailed;
        // Another key may be plugged in since the scheme was decided: list afresh, once.
        driver_->Path().ForgetScheme();
        return ReadContent(fileNumber, offset, length, buffer, lengthRead);
    }
    if (read > length) read = length;  // a driver cannot have read more than it was given room for
    if (offset == 4) {
        char shown[8] = {};
        std::memcpy(shown, buffer, read < sizeof(shown) - 1 ? read : sizeof(shown) - 1);
        diag::TraceFormat(1024,
                          "REVUZ...SKF_ReadFile...文件名:%s返回值:%ld 文件偏移:%d 要读取长度:%d 实际读取长度:%d 读取的值:%s",
                          name.c_str(), static_cast<long>(result), static_cast<int>(offset), static_cast<int>(length),
                          static_cast<int>(read), shown);
    }
    if (const std::string_view file = name; file == kAlternativeKeyInfoName || file == kOwnKeyInfoName) {
        diag::Trace("CHDGMKeyOperator::ReadContent----------------3.0");
        if (length == kKeyInfoFileSize) {
            diag::Trace("CHDGMKeyOperator::ReadContent----------------3.1");
            if (read < kKeyInfoFileSize) {
                diag::Trace("CHDGMKeyOperator::ReadContent----------------3.2");
                return kTokenStepFailed;
            }
        }
    }
    if (lengthRead != nullptr) *lengthRead = read;
    diag::Trace("CHDGMKeyOperator::ReadContent----------------4");
    return kOk;
}

int CGMKeyOperator::ReadKeyInfoForRewrite(token::KeyInfoImage& image) {
    const bool delivered = token::ReadForRewrite(
        static_cast<std::uint32_t>(image.size()), image.data(),
        [this](unsigned char* area, std::uint32_t capacity, std::uint32_t* read) {
            return ReadContent(kKeyInfoFileNumber, 0, capacity, area, read) == kOk;
        });
    if (!delivered) {
        sink_("GMKeyOperator...ReadKeyInfoForRewrite...%s...2", driverPath_.c_str());
        return kTokenStepFailed;
    }
    return kOk;
}

// Tries the write first and creates the file only if that fails, then writes again. Needs an open
// application. The name always follows the library's own scheme, even on a key where ReadContent
// would choose the alternative one.
int CGMKeyOperator::WriteContent(std::uint32_t length, int fileNumber, std::uint32_t offset,
                                 const unsigned char* data) {
    const char* path = driverPath_.c_str();
    sink_("GMKeyOperator...WriteContent...%s...1", path);
    std::string name = OwnFileName(fileNumber);
    sink_("GMKeyOperator...WriteContent...%s...2:%s", path, name.c_str());
    if (data == nullptr && length != 0) return kTokenStepFailed;
    // The driver takes a non-const BYTE*, so it gets a copy and the caller's data stays untouched.
    std::vector<BYTE> copy(data, data + length);
    sink_("GMKeyOperator...WriteContent...4");

    // A missing file is created as large as this write, except the key information file, which
    // always has its full size. An existing file that cannot take the write is replaced only by a
    // write of its whole content; anything less would lose the rest of the file.
    const bool keyInfoFile = fileNumber == kKeyInfoFileNumber;
    const std::uint32_t createSize = keyInfoFile ? kKeyInfoFileSize : length;
    // For file 1, only offset 0 with 1024 bytes counts as whole, so a write of one flag byte never
    // does. For other files, a write from offset 0 counts as whole at any length.
    const bool wholeContent = offset == 0 && (!keyInfoFile || length == kKeyInfoFileSize);
    ULONG result = driver_->WriteFile(application_, &name[0], offset, copy.data(), length);
    if (result != SAR_OK) {
        sink_("GMKeyOperator...WriteContent...%s...5:%ld", path, static_cast<long>(result));
        result = driver_->CreateFile(application_, &name[0], createSize);
        if (result != SAR_OK) {
            sink_("GMKeyOperator...WriteContent...%s...5.1:%ld", path, static_cast<long>(result));
            // The order matters: a partial write stops at the first test, without a new login and
            // without reaching the delete below.
            if (!wholeContent || !Reauthenticate()) {
                sink_("GMKeyOperator...WriteContent...%s...5.2:%ld", path, static_cast<long>(result));
                return kTokenStepFailed;
            }
            // The result is not checked because the create that follows decides: if the old file
            // is still in the way, that create fails.
            driver_->DeleteFile(application_, &name[0]);
            result = driver_->CreateFile(application_, &name[0], createSize);
            if (result != SAR_OK) {
                sink_("GMKeyOperator...WriteContent...%s...5.3:%ld", path, static_cast<long>(result));
                return kTokenStepFailed;
            }
            sink_("GMKeyOperator...WriteContent...5.4");
        }
        sink_("GMKeyOperator...WriteContent...6");
        // Repeats the same write with the same offset and bytes, now on a newly created file; a
        // second failure is final.
        result = driver_->WriteFile(application_, &name[0], offset, copy.data(), length);
        if (result != SAR_OK) {
            sink_("GMKeyOperator...WriteContent...%s...6.1:%ld", path, static_cast<long>(result));
            return kTokenStepFailed;
        }
        sink_("GMKeyOperator...WriteContent...%s...7", path);
    }
    sink_("GMKeyOperator...WriteContent...%s...8", path);
    return kOk;
}

int CGMKeyOperator::DeleteFile(int fileNumber) {
    sink_("GMKeyOperator...DeleteFile...1");
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    if (scope.Open() != kOk) return kTokenStepFailed;
    // Deletes under the library's own scheme only; files named by the alternative scheme are not
    // touched.
    std::string name = OwnFileName(fileNumber);
    ULONG result = driver_->DeleteFile(application_, &name[0]);
    sink_("GMKeyOperator...DeleteFile...6");
    // A file that is already gone counts as deleted, so repeating a delete succeeds.
    auto deleted = [](ULONG r) { return r == SAR_OK || r == SAR_FILE_NOT_EXIST; };
    if (!deleted(result)) {
        sink_("GMKeyOperator...DeleteFile...7:%d", static_cast<int>(result));
        // Other failures may come from missing rights, so one new login and one more attempt
        // follow; there is no further retry.
        if (!Reauthenticate()) {
            sink_("GMKeyOperator...DeleteFile...5.2:%ld", static_cast<long>(result));
            return kTokenStepFailed;
        }
        result = driver_->DeleteFile(application_, &name[0]);
        if (!deleted(result)) return kTokenStepFailed;
    }
    // Read before Close ends the session, so the traces below can tell what this call itself had
    // opened or connected.
    const bool openedHere = scope.OpenedHere();
    const bool connectedHere = scope.ConnectedHere();
    scope.Close();
    if (openedHere) sink_("GMKeyOperator...DeleteFile...08");
    if (connectedHere) sink_("GMKeyOperator...DeleteFile...018");
    sink_("GMKeyOperator...DeleteFile...8");
    return kOk;
}

}  // namespace pj::skf
