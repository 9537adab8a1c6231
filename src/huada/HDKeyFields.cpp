// The single fields of the key information file on Huada keys, the status and hash checks
// built on them, and the serial number. Every access is a file primitive of its own (one opening
// of the device each).
#include <cstring>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"

namespace pj::huada {

using token::kBadArgument;
using token::kOk;
using token::kTokenStepFailed;

namespace {

// A single-field read or write: the primitive's result, with the field's failure text.
int Reported(int result, const char* failure) {
    // The result passes through unchanged, so a caller can still tell 1 (device not opened) from 2
    // (driver step) and 3 (range outside the file).
    if (result != kOk && failure != nullptr) diag::Trace(failure);
    return result;
}

}  // namespace

// ---- flags: the byte handed over as stored, in both directions ---------------------------------

#define PJ_HD_FLAG_FIELD(Name, Offset, WriteFailure)                                                   \
    int CHDKeyOperator::Read##Name(unsigned char* flag) {                                              \
        if (flag == nullptr) {                                                                         \
            diag::Trace("Read" #Name " 参数错误");                                                     \
            return kBadArgument;                                                                       \
        }                                                                                              \
        return Reported(ReadContent(kKeyInfoFileNumber, Offset, 1, flag), "Read" #Name " 设备读取失败"); \
    }                                                                                                  \
    int CHDKeyOperator::Write##Name(unsigned char flag) {                                              \
        return Reported(WriteContent(Offset, 1, &flag), WriteFailure);                                 \
    }

// A null write text makes a failed WriteBioFlag silent, while its read still traces. The flag
// writers do no range check: whatever byte is handed in gets stored, and GetStatus later treats
// anything but kFlagSet as clear.
PJ_HD_FLAG_FIELD(BioFlag, token::kBioFlagAt, nullptr)
PJ_HD_FLAG_FIELD(FormatFlag, token::kFormatFlagAt, "WriteFormatFlag 设备写入失败")
PJ_HD_FLAG_FIELD(InitFlag, token::kInitFlagAt, "WriteInitFlag 设备写入失败")
PJ_HD_FLAG_FIELD(LockFlag, token::kLockFlagAt, "WriteLockFlag 设备写入失败")
#undef PJ_HD_FLAG_FIELD

// ---- one-digit fields ------------------------------------------------------------------------

int CHDKeyOperator::ReadMode(int* userMode) {
    if (userMode == nullptr) return kBadArgument;
    // The digit lands in a local first, so *userMode keeps its old value when the read fails.
    unsigned char digit[2] = {};
    const int result = ReadContent(kKeyInfoFileNumber, token::kUserModeAt, 1, digit);
    if (result != kOk) return Reported(result, "ReadMode 设备读取失败");
    *userMode = token::DigitValue(digit[0]);
    return kOk;
}

// Modes 0 to 3 are accepted, each fitting the field's single character. The parameter is unsigned,
// so a negative int passed by a caller becomes a huge value and is rejected by the same test.
int CHDKeyOperator::WriteMode(unsigned int userMode) {
    if (userMode > 3) {
        diag::Trace("WriteMode 参数错误");
        return kBadArgument;
    }
    const unsigned char digit = token::FirstDecimalChar(static_cast<std::int32_t>(userMode));
    return Reported(WriteContent(token::kUserModeAt, 1, &digit), "WriteMode 设备写入失败");
}

// Same pattern as ReadMode: one stored character is converted to its number, and *count is
// assigned after a successful read.
int CHDKeyOperator::ReadErrorTimes(int* count) {
    if (count == nullptr) return kBadArgument;
    unsigned char digit[2] = {};
    const int result = ReadContent(kKeyInfoFileNumber, token::kErrorCounterAt, 1, digit);
    if (result != kOk) return Reported(result, "ReadErrorTimes 设备读取失败");
    *count = token::DigitValue(digit[0]);
    return kOk;
}

// The accepted range is 0 to 5, so the counter never needs a second digit; 6 is refused before the
// device is opened.
int CHDKeyOperator::WriteErrorTimes(unsigned int count) {
    if (count > 5) {
        diag::Trace("WriteErrorTimes 参数错误");
        return kBadArgument;
    }
    const unsigned char digit = token::FirstDecimalChar(static_cast<std::int32_t>(count));
    return Reported(WriteContent(token::kErrorCounterAt, 1, &digit), "WriteErrorTimes 设备写入失败");
}

// ---- text fields: their fixed width, no terminator added --------------------------------------

#define PJ_HD_TEXT_READ(Name, Offset, Width)                                                              \
    int CHDKeyOperator::Read##Name(char* text) {                                                          \
        if (text == nullptr) {                                                                            \
            diag::Trace("Read" #Name " 参数错误");                                                        \
            return kBadArgument;                                                                          \
        }                                                                                                 \
        return Reported(ReadContent(kKeyInfoFileNumber, Offset, Width, reinterpret_cast<unsigned char*>(text)), \
                        "Read" #Name " 设备读取失败");                                                    \
    }
// Width bytes are taken from text whatever it contains; a NUL does not end the copy. The caller
// must therefore supply a buffer of the full width, padded as it should be stored, even for a
// shorter value.
#define PJ_HD_TEXT_WRITE(Name, Offset, Width)                                                              \
    int CHDKeyOperator::Write##Name(const char* text) {                                                    \
        if (text == nullptr) {                                                                             \
            diag::Trace("Write" #Name " 参数错误");                                                        \
            return kBadArgument;                                                                           \
        }                                                                                                  \
        return Reported(WriteContent(Offset, Width, reinterpret_cast<const unsigned char*>(text)),         \
                        "Write" #Name " 设备写入失败");                                                    \
    }

// Hash gets its reader here but not its writer, since WriteHash has a side effect of its own. A
// reader fills exactly the field's width, so a caller wanting a C string needs one more byte,
// already zero, as CheckHash arranges.
PJ_HD_TEXT_READ(Hash, token::kHashAt, token::kHashWidth)
PJ_HD_TEXT_READ(UnitId, token::kUnitIdAt, token::kUnitIdWidth)
PJ_HD_TEXT_WRITE(UnitId, token::kUnitIdAt, token::kUnitIdWidth)
PJ_HD_TEXT_READ(UserId, token::kUserIdAt, token::kUserIdWidth)
PJ_HD_TEXT_WRITE(UserId, token::kUserIdAt, token::kUserIdWidth)
#undef PJ_HD_TEXT_READ
#undef PJ_HD_TEXT_WRITE

int CHDKeyOperator::WriteHash(const char* hash40) {
    if (hash40 == nullptr) {
        diag::Trace("WriteHash 参数错误");
        return kBadArgument;
    }
    // The result is held back so that the index changes after the write: WriteContent opens the
    // device under the current number, and resetting first could send the hash to a different key.
    // A null hash returns earlier and leaves the index alone.
    const int result = WriteContent(token::kHashAt, token::kHashWidth, reinterpret_cast<const unsigned char*>(hash40));
    // A new hash sends the operator back to the first device, written or not.
    currentDeviceIndex_ = 0;
    return Reported(result, "WriteHash 设备写入失败");
}

// ---- checks built on the fields ----------------------------------------------------------------

int CHDKeyOperator::GetStatus(int* status) {
    if (status == nullptr) return kBadArgument;
    // Each step pairs a flag reader with the status reported when that flag is clear. The readers
    // are virtual, so the call through the member pointer still reaches an override.
    struct Step {
        int (CHDKeyOperator::*read)(unsigned char*);
        int statusWhenClear;
        const char* failure;
    };
    const Step steps[] = {{&CHDKeyOperator::ReadBioFlag, 1, "VNKeyGetStatus 设备读取失败"},
                          {&CHDKeyOperator::ReadFormatFlag, 2, "GetStatus 设备读取失败"},
                          {&CHDKeyOperator::ReadInitFlag, 3, "GetStatus 设备读取失败"}};
    for (const Step& step : steps) {
        unsigned char flag[2] = {};
        const int result = (this->*step.read)(flag);
        // The reader has already traced its own failure, so this adds a second line naming the
        // status query.
        if (result != kOk) return Reported(result, step.failure);
        if (flag[0] != token::kFlagSet) {
            *status = step.statusWhenClear;
            return kOk;
        }
    }
    unsigned char lock[2] = {};
    const int result = ReadLockFlag(lock);
    if (result != kOk) return Reported(result, "GetStatus 设备读取失败");
    *status = lock[0] == token::kFlagSet ? 4 : 0;
    return kOk;
}

// A mismatch is not an error: the call returns kOk with *equal 0. On failure *equal is not
// written, so check the result before using it.
int CHDKeyOperator::CheckHash(const char* hash40, unsigned char* equal) {
    if (hash40 == nullptr || equal == nullptr) return kBadArgument;
    // One byte more than the 40 of the hash, zeroed, because ReadHash adds no terminator.
    char stored[41] = {};
    const int result = ReadHash(stored);
    if (result != kOk) return Reported(result, "CheckHash 设备读取失败");
    // All 40 bytes, trailing NULs included.
    *equal = std::memcmp(stored, hash40, token::kHashWidth) == 0 ? 1 : 0;
    return kOk;
}

int CHDKeyOperator::ReadSerial(char* serial) {
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("设备不存在");
        return kTokenStepFailed;
    }
    if (serial == nullptr) {
        diag::Trace("ReadSerial 参数错误");
        return kBadArgument;
    }
    // The driver is told no size: it writes into an area of our own, which we terminate.
    char area[token::kSerialBufferSize] = {};
    const HSFunctionTable& fn = driver_->Functions();
    const std::int32_t result = driver_->Call("HSGetSerial", fn.HSGetSerial, device_, static_cast<char*>(area));
    scope.Close();
    if (result != 0) {
        diag::Trace("ReadSerial 设备读取失败");
        return result;
    }
    area[sizeof(area) - 1] = '\0';
    const std::size_t length = std::strlen(area);
    if (length == 0) {
        diag::Trace("ReadSerial 设备读取失败");
        return kTokenStepFailed;
    }
    std::memcpy(serial, area, length + 1);
    return kOk;
}

}  // namespace pj::huada
