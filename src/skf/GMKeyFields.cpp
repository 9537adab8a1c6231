// Certificate, serial number, status and the single fields of the key information file.
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "diag/Trace.h"
#include "skf/DeviceInfo.h"
#include "skf/GMKeyOperator.h"
#include "skf/KeyWalks.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"

namespace pj::skf {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

// A request that reaches past the 1024-byte file is refused before the key is asked: a write
// there would otherwise make the file layer replace the whole file by a shorter one.
bool InsideKeyInfoFile(std::uint32_t offset, std::uint32_t length) { return token::FieldInImage(offset, length); }

}  // namespace

// Common path of the field reads and writes: check the range, connect, open the application, run
// access, close. The access callback relies on the open application and does not open one itself.
// Its result is returned as it is, after the session has been closed for success and failure
// alike.
int CGMKeyOperator::AccessField(const char* name, std::uint32_t offset, std::uint32_t length,
                                const std::function<int()>& access) {
    sink_("GMKeyOperator...%s...2", name);
    // Comes before any contact with the key: offset 1020 with length 8 would end at 1028, past
    // 1024, and is refused even if no key is present.
    if (!InsideKeyInfoFile(offset, length)) return kTokenStepFailed;
    SessionScope scope(*this);
    // Only a failed connection gives kKeyUnreachable; a failed open gives kTokenStepFailed, so
    // callers can tell an absent key from one that refuses a step.
    if (scope.Connect() != kOk) return kKeyUnreachable;
    sink_("GMKeyOperator...%s...3", name);
    if (scope.Open() != kOk) return kTokenStepFailed;
    sink_("GMKeyOperator...%s...4", name);
    const int result = access();
    scope.Close();
    sink_("GMKeyOperator...%s...5:%d", name, result);
    return result;
}

int CGMKeyOperator::ReadField(const char* name, std::uint32_t offset, std::uint32_t length, unsigned char* out) {
    // File number 1 is the key information file. Capturing by reference works because AccessField
    // runs the lambda before it returns.
    return AccessField(name, offset, length, [&] { return ReadContent(1, offset, length, out); });
}

int CGMKeyOperator::WriteField(const char* name, std::uint32_t offset, std::uint32_t length,
                               const unsigned char* data) {
    // WriteContent takes the length first, then file number and offset, unlike ReadContent. Both
    // orders compile with integers, so swapped arguments would go unnoticed.
    return AccessField(name, offset, length, [&] { return WriteContent(length, 1, offset, data); });
}

// Generates a read and write pair for a flag of one byte; BioFlag, for example, becomes
// ReadBioFlag and WriteBioFlag, and #Name puts the same name in the traces. The byte is stored as
// given, without a check, and GetStatus counts only 'Y' as set. &flag points at the parameter,
// which outlives the synchronous write.
#define PJ_FLAG_FIELD(Name, Offset)                                                   \
    int CGMKeyOperator::Read##Name(unsigned char* flag) {                             \
        sink_("GMKeyOperator...Read" #Name "...1");                                   \
        if (flag == nullptr) return kBadArgument;                                     \
        return ReadField("Read" #Name, Offset, 1, flag);                              \
    }                                                                                 \
    int CGMKeyOperator::Write##Name(unsigned char flag) {                             \
        sink_("GMKeyOperator...Write" #Name "...1");                                  \
        return WriteField("Write" #Name, Offset, 1, &flag);                           \
    }

PJ_FLAG_FIELD(BioFlag, token::kBioFlagAt)
PJ_FLAG_FIELD(FormatFlag, token::kFormatFlagAt)
PJ_FLAG_FIELD(InitFlag, token::kInitFlagAt)
PJ_FLAG_FIELD(LockFlag, token::kLockFlagAt)
#undef PJ_FLAG_FIELD

int CGMKeyOperator::ReadMode(int* userMode) {
    sink_("GMKeyOperator...ReadMode...1");
    if (userMode == nullptr) return kBadArgument;
    unsigned char digit[2] = {};
    // The mode is a single character in the file. *userMode is assigned even when this read fails,
    // so the return value must be checked before the mode is used.
    const int result = ReadField("ReadMode", token::kUserModeAt, 1, digit);
    *userMode = token::DigitValue(digit[0]);
    return result;
}

int CGMKeyOperator::WriteMode(unsigned int userMode) {
    sink_("GMKeyOperator...WriteMode...1");
    // Modes run from 0 to 3, which keeps the value to one decimal digit and so to one byte. The
    // parameter is unsigned, so a caller's -1 arrives as a huge number and is refused as well.
    if (userMode > 3) return kBadArgument;
    const unsigned char digit = token::FirstDecimalChar(static_cast<std::int32_t>(userMode));
    return WriteField("WriteMode", token::kUserModeAt, 1, &digit);
}

int CGMKeyOperator::ReadErrorTimes(int* count) {
    sink_("GMKeyOperator...ReadErrorTimes...1");
    if (count == nullptr) return kBadArgument;
    unsigned char digit[2] = {};
    // As in ReadMode, *count is overwritten on failure too and means something only with kOk.
    const int result = ReadField("ReadErrorTimes", token::kErrorCounterAt, 1, digit);
    *count = token::DigitValue(digit[0]);
    return result;
}

int CGMKeyOperator::WriteErrorTimes(unsigned int count) {
    sink_("GMKeyOperator...WriteErrorTimes...1");
    // Accepts 0 to 5, again a single digit, since the counter has one byte in the file.
    if (count > 5) return kBadArgument;
    const unsigned char digit = token::FirstDecimalChar(static_cast<std::int32_t>(count));
    return WriteField("WriteErrorTimes", token::kErrorCounterAt, 1, &digit);
}

// Generates a read and write pair for text of fixed width. Reading fills up to Width bytes and
// adds no terminator, so the caller needs a buffer of at least Width, plus a zero byte of its own
// if it wants a C string. Writing takes exactly Width bytes whatever the text's length, so a
// shorter string must sit in a padded buffer.
#define PJ_TEXT_FIELD(Name, Offset, Width)                                                          \
    int CGMKeyOperator::Read##Name(char* text) {                                                    \
        sink_("GMKeyOperator...Read" #Name "...1");                                                 \
        if (text == nullptr) return kBadArgument;                                                   \
        return ReadField("Read" #Name, Offset, Width, reinterpret_cast<unsigned char*>(text));      \
    }                                                                                               \
    int CGMKeyOperator::Write##Name(const char* text) {                                             \
        sink_("GMKeyOperator...Write" #Name "...1");                                                \
        if (text == nullptr) return kBadArgument;                                                   \
        return WriteField("Write" #Name, Offset, Width, reinterpret_cast<const unsigned char*>(text)); \
    }

PJ_TEXT_FIELD(Hash, token::kHashAt, token::kHashWidth)
PJ_TEXT_FIELD(UnitId, token::kUnitIdAt, token::kUnitIdWidth)
PJ_TEXT_FIELD(UserId, token::kUserIdAt, token::kUserIdWidth)
#undef PJ_TEXT_FIELD

int CGMKeyOperator::GetStatus(int* status) {
    // Reports the first condition that applies: 1, 2 or 3 when the bio, format or init flag is not
    // 'Y', 4 when the lock flag is 'Y', otherwise 0.
    sink_("GMKeyOperator...GetStatus...1");
    if (status == nullptr) return kBadArgument;
    struct Step {
        int (CGMKeyOperator::*read)(unsigned char*);
        int statusWhenClear;
    };
    // The order is the priority. With bio 'Y' and format 'N' the answer is 2, and the init and
    // lock flags are not read.
    const Step steps[] = {{&CGMKeyOperator::ReadBioFlag, 1},
                          {&CGMKeyOperator::ReadFormatFlag, 2},
                          {&CGMKeyOperator::ReadInitFlag, 3}};
    // Two trace numbers per step, 2 to 7 over the three steps, which is why the lock check below
    // continues with 8.
    int trace = 2;
    for (const Step& step : steps) {
        unsigned char flag = 0;
        sink_("GMKeyOperator...GetStatus...%d", trace++);
        const int result = (this->*step.read)(&flag);
        // A failed read ends the query with *status untouched, so a key that cannot be read is not
        // mistaken for one with a clear flag.
        if (result != kOk) return result;
        sink_("GMKeyOperator...GetStatus...%d", trace++);
        if (flag != 'Y') {
            *status = step.statusWhenClear;
            return kOk;
        }
    }
    unsigned char lock = 0;
    sink_("GMKeyOperator...GetStatus...8");
    // Kept out of the table because its sense is reversed: here 'Y' is the condition to report,
    // and anything else means not locked.
    const int result = ReadLockFlag(&lock);
    if (result != kOk) return result;
    *status = lock == 'Y' ? 4 : 0;
    sink_("GMKeyOperator...GetStatus...9");
    return kOk;
}

int CGMKeyOperator::CheckHash(const char* hash40, unsigned char* equal) {
    sink_("GMKeyOperator...CheckHash...1");
    if (hash40 == nullptr || equal == nullptr) return kBadArgument;
    // One byte more than the 40 characters, zeroed, because ReadHash adds no terminator.
    char stored[41] = {};
    const int result = ReadHash(stored);
    // A mismatch is no error: it gives kOk with *equal 0. On a failed read *equal keeps its old
    // value. The comparison is bytewise, so the case of letters counts, and hash40 must offer
    // kHashWidth readable bytes.
    if (result != kOk) return result;
    *equal = std::memcmp(stored, hash40, token::kHashWidth) == 0 ? 1 : 0;
    return kOk;
}

int CGMKeyOperator::ReadSerial(char* serial) {
    const char* path = driverPath_.c_str();
    sink_("GMKeyOperator...ReadSerial...%s...1", path);
    if (serial == nullptr) return kBadArgument;
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    sink_("GMKeyOperator...ReadSerial...%s...2", path);
    DeviceInfoArea info;
    // Device information needs a connection but no open application, so scope.Open() is not
    // called.
    if (driver_->GetDevInfo(device_, info.Record()) != SAR_OK) return kTokenStepFailed;
    const std::string text = info.SerialNumber();
    // A success that left the serial number empty is no serial number.
    if (text.empty()) return kTokenStepFailed;
    // The extra byte is the terminator: a serial of 12 characters writes 13 bytes. No capacity is
    // passed in, so the caller must provide enough room.
    std::memcpy(serial, text.c_str(), text.size() + 1);
    scope.Close();
    sink_("GMKeyOperator...ReadSerial...%s...3:%s", path, text.c_str());
    return kOk;
}

int CGMKeyOperator::ReadCert(unsigned char* cert, std::uint32_t* length) {
    diag::Trace("REVUZ...CGMKeyOperator::ReadCert....1");
    if (length == nullptr) return kBadArgument;
    if (cert == nullptr) {
        *length = 4096;
        return kOk;
    }
    const std::uint32_t capacity = *length;
    // A connection of its own: an enclosing operation's would be closed under it.
    if (ConnectDev() != 0) return kKeyUnreachable;

    if (OpenFirstApplication(false) != SAR_OK) {
        CloseDevice();
        return kKeyUnreachable;
    }
    NameList containers;
    if (containers.Enumerate([this](LPSTR list, ULONG* size) {
            return driver_->EnumContainer(application_, list, size);
        }) != SAR_OK) {
        CloseDevice();
        return kTokenStepFailed;
    }

    ContainerWalkTraces traces;
    traces.eachContainer = "REVUZ...CGMKeyOperator::ReadCert....2";
    traces.openFailed = "REVUZ...CGMKeyOperator::ReadCert....2.00";
    traces.sizeFailed = "REVUZ...CGMKeyOperator::ReadCert....2.01";
    traces.sized[0] = "REVUZ...CGMKeyOperator::ReadCert....3";
    traces.sized[1] = "REVUZ...CGMKeyOperator::ReadCert....4";
    traces.exportFailed = "REVUZ...CGMKeyOperator::ReadCert....4.01";
    // The walk opens the containers in turn and accepts the one it opened last.
    std::string opened;
    const auto calls = MakeContainerCalls(
        [this, &opened](LPSTR name, HCONTAINER* container) {
            opened = name;
            return driver_->OpenContainer(application_, name, container);
        },
        [this](HCONTAINER container, BYTE* out, ULONG* size) { return driver_->ExportCertificate(container, out, size); },
        [this](HCONTAINER container) { return driver_->CloseContainer(container); });
    int result = kTokenStepFailed;
    auto accept = [&](HCONTAINER container, const std::vector<BYTE>& certificate) {
        diag::Trace("REVUZ...CGMKeyOperator::ReadCert....5");
        driver_->CloseContainer(container);
        // Never past the capacity the caller gave: too small fails with the size needed.
        const auto exported = static_cast<std::uint32_t>(certificate.size());
        *length = exported;
        if (exported <= capacity) {
            std::memcpy(cert, certificate.data(), exported);
            certificateContainer_ = opened;
            result = kOk;
        }
        return true;
    };
    bool found = WalkCertificateContainers(containers, calls, traces, accept);
    if (!found && lean_ && lean_->ContainerListFromMemory()) {
        // The remembered signing container holds no signing certificate on this key: list
        // afresh, once, and walk the containers not tried yet.
        const std::string tried = lean_->ForgetContainer();
        if (containers.Enumerate([this](LPSTR list, ULONG* size) {
                return driver_->EnumContainer(application_, list, size);
            }) == SAR_OK) {
            found = WalkCertificateContainers(containers.Except(tried), calls, traces, accept);
        }
    }
    CloseDevice();
    diag::Trace("REVUZ...CGMKeyOperator::ReadCert....6");
    if (!found) {
        diag::Trace("REVUZ...CGMKeyOperator::ReadCert....6.01");
        return kTokenStepFailed;
    }
    diag::Trace("REVUZ...CGMKeyOperator::ReadCert....7.0");
    return result;
}

}  // namespace pj::skf
