// Formatting and initialisation of SKF keys.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "skf/GMKeyOperator.h"
#include "token/DefaultUserPin.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"

namespace pj::skf {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

// Hashes exactly kDefaultUserPinLength bytes of input6, so the caller must supply at least that
// many. The output needs 33 bytes: 32 hex digits and the terminator. On a failed digest it returns
// before digestText33 is touched, so the buffer keeps what the caller put there.
int CGMKeyOperator::CalcHash(const unsigned char* input6, char* digestText33) {
    sink_("GMKeyOperator...CalcHash...1");
    unsigned char digest[16] = {};
    int failedStep = 0;
    const unsigned long error =
        platform::Md5Digest(input6, token::kDefaultUserPinLength, digest, &failedStep);
    if (error != 0) {
        sink_("GMKeyOperator...CalcHash...%d", failedStep);
        return static_cast<int>(error);
    }
    digestText33[0] = '\0';
    // Each pass writes two digits and a terminator that the next pass overwrites; the last
    // terminator lands at index 32. A byte of 10 becomes "0A", so the width stays fixed.
    for (int i = 0; i < 16; ++i) std::snprintf(digestText33 + 2 * i, 3, "%02X", digest[i]);
    sink_("GMKeyOperator...CalcHash...5");
    return kOk;
}

int CGMKeyOperator::DeviceInit(int userMode, const char* unitId40, const char* userId240) {
    sink_("GMKeyOperator...DeviceInit...1");
    if (unitId40 == nullptr || userId240 == nullptr) return kBadArgument;
    std::string pin;
    if (!token::DefaultUserPin(&pin)) return kBadArgument;
    char digest[41] = {};
    // A failed digest leaves the field empty and initialisation goes on.
    CalcHash(reinterpret_cast<const unsigned char*>(pin.data()), digest);
    // The plain PIN is wiped as soon as the digest is made, ahead of the mode check, so that early
    // return does not leave it in memory.
    token::WipeBytes(&pin[0], pin.size());
    if (userMode < 0 || userMode > 3) return kBadArgument;
    // The record is complete before LowFormat runs: an argument refused above leaves the key's
    // files as they were.
    const token::KeyInfoRecord record = token::DefaultKeyRecord(userMode, unitId40, userId240, digest);
    sink_("GMKeyOperator...DeviceInit...2");
    if (const int formatted = LowFormat(); formatted != kOk) return formatted;
    sink_("GMKeyOperator...DeviceInit...3");
    if (const int written = WriteKeyInfo(record); written != kOk) return written;
    sink_("GMKeyOperator...DeviceInit...4");
    currentDeviceIndex_ = 0;
    return kOk;
}

int CGMKeyOperator::LowFormat() {
    const char* path = driverPath_.c_str();
    sink_("GMKeyOperator...LowFormat...%s...1", path);
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    sink_("GMKeyOperator...LowFormat...%s...2", path);
    if (scope.Open() != kOk) return kTokenStepFailed;
    sink_("GMKeyOperator...LowFormat...%s...3", path);
    DeleteFile(1);
    for (int sealId = token::kFirstSealId; sealId <= token::kLastSealId; ++sealId) DeleteFile(sealId);
    sink_("GMKeyOperator...LowFormat...%s...4", path);
    // WriteContent creates a file as large as the write, so this leaves file 1 at its full size
    // with all bytes zero. Later reads need that, because the key information file must be read
    // whole.
    const token::KeyInfoImage zeros{};
    if (WriteContent(token::kKeyInfoFileSize, 1, 0, zeros.data()) != kOk) return kTokenStepFailed;
    scope.Close();
    sink_("GMKeyOperator...LowFormat...%s...5", path);
    return kOk;
}

}  // namespace pj::skf
