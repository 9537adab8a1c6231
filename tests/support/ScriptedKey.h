// A token operator with scripted answers, for the registry and the exported calls. Every
// operation answers a configurable default; the answers the tests care about are fields. Calls
// are recorded by name in a log shared by several keys, so order across keys can be checked.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "token/ResultCodes.h"
#include "token/SessionContext.h"
#include "token/UsbKeyBase.h"

namespace pj::testing {

using CallLog = std::vector<std::string>;

// Tests set the public fields directly and the overrides read them at call time, so an answer can
// change between two calls. Only overrides that call Note leave a log entry; the plain one-line
// defaults, GetDeviceName and GetProviderName answer silently, so a log check can't show that they
// ran.
class ScriptedKey : public token::CUsbKeyBase {
public:
    // The log is borrowed and may be null, which turns recording off. It must outlive the key,
    // because the destructor still writes to it.
    ScriptedKey(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}

    // Scripted answers.
    bool present = false;
    // Also decides which close name CloseConnection logs, so set it before the key is closed.
    std::string providerName;
    // GetDeviceName hands out at most the first 49 characters.
    std::string deviceName;
    // The answer of operations without a script of their own, and of ReadSerial, ReadCert and
    // ReadSealData while their data is empty.
    int defaultResult = token::kTokenStepFailed;
    // While this is empty every PIN is refused, the empty one included.
    std::string acceptedPin;
    std::string serial;
    std::vector<unsigned char> cert;
    // Set to true when the key is deleted, so a test can see when its owner let go of it. The flag
    // is borrowed and must outlive the key.
    bool* destroyed = nullptr;
    // ReadKeyInfo answers keyInfo when keyInfoResult is 0, else keyInfoResult.
    int keyInfoResult = token::kTokenStepFailed;
    token::KeyInfoRecord keyInfo{};
    // ReadSealData, once any picture is scripted (before that it answers defaultResult): the
    // size query answers sealSizeResult and sealSizeAnswer (0: the picture's own size, as
    // provider keys report it); a read answers sealReadResult and copies pictures[seal id].
    std::map<int, std::vector<unsigned char>> pictures;
    // Independent of the picture's real size. With a 30000-byte picture the query still answers
    // 20480, a read with that capacity fails and reports 30000, and a second read with 30000
    // succeeds.
    std::uint32_t sealSizeAnswer = 20480;
    int sealSizeResult = token::kOk;
    int sealReadResult = token::kOk;
    std::uint32_t lastSealCapacity = 0;  // the length the last read was given
    std::vector<std::uint32_t> sealCapacities;  // the length each read was given, in order
    int sealReads = 0;                          // reads that delivered a picture

    ~ScriptedKey() override {
        if (destroyed != nullptr) *destroyed = true;
        Note("destroy");
    }

    // Zero means the key is there, so the flag is turned round; the comma operator logs the call
    // first.
    int IsExist() override { return Note("IsExist"), present ? 0 : 1; }
    int VerifyUserKeyPin(const char* pin) override {
        Note("VerifyUserKeyPin");
        // The empty check comes first, so pin is compared only when a PIN is scripted; from then
        // on it must not be null.
        return !acceptedPin.empty() && acceptedPin == pin ? token::kOk : token::kTokenStepFailed;
    }
    int ReadSerial(char* out) override {
        Note("ReadSerial");
        if (serial.empty()) return defaultResult;
        // Copies the terminator too. No capacity is passed in, so the caller's buffer must hold
        // the serial's length plus one.
        std::memcpy(out, serial.c_str(), serial.size() + 1);
        return token::kOk;
    }
    int ReadCert(unsigned char* out, std::uint32_t* length) override {
        Note("ReadCert");
        if (cert.empty()) return defaultResult;
        // The size query answers a fixed 4096, not the certificate's size. A longer certificate
        // therefore fails in a caller that allocates just what the query said.
        if (out == nullptr) return *length = 4096, token::kOk;
        // Unlike ReadSealData, this failure leaves *length as the caller set it.
        if (*length < cert.size()) return token::kTokenStepFailed;
        std::memcpy(out, cert.data(), cert.size());
        *length = static_cast<std::uint32_t>(cert.size());
        return token::kOk;
    }
    int GetDeviceName(char* out) override {
        // The caller's buffer needs 50 bytes whatever the name's length, since strncpy pads a
        // short name with zeros up to 49. A 60-character name comes back as its first 49, and the
        // result is 49.
        std::strncpy(out, deviceName.c_str(), 49);
        out[49] = '\0';
        return static_cast<int>(std::strlen(out));
    }
    // The pointer goes into providerName, so it holds only until that field is changed or the key
    // is destroyed.
    const char* GetProviderName() override { return providerName.c_str(); }
    // Closes as the family its provider name names: an SKF close, else a device disconnect.
    void CloseConnection() override {
        Note(token::IsSkfKind(token::ProviderKindFromName(providerName.c_str())) ? "CloseDevice" : "DisconnectDevice");
    }
    // Callers must cope with null here: this key offers no raw signer.
    token::IRawSigner* RawSigner() override { return nullptr; }

    int DeviceInit(int, const char*, const char*) override { return defaultResult; }
    int LowFormat() override { return defaultResult; }
    int ReadBioFlag(unsigned char*) override { return defaultResult; }
    int WriteBioFlag(unsigned char) override { return defaultResult; }
    int ReadFormatFlag(unsigned char*) override { return defaultResult; }
    int WriteFormatFlag(unsigned char) override { return defaultResult; }
    int ReadInitFlag(unsigned char*) override { return defaultResult; }
    int WriteInitFlag(unsigned char) override { return defaultResult; }
    int ReadLockFlag(unsigned char*) override { return defaultResult; }
    int WriteLockFlag(unsigned char) override { return defaultResult; }
    int ReadErrorTimes(int*) override { return defaultResult; }
    int WriteErrorTimes(unsigned int) override { return defaultResult; }
    int GetStatus(int*) override { return defaultResult; }
    int ReadUnitId(char*) override { return defaultResult; }
    int WriteUnitId(const char*) override { return defaultResult; }
    int ReadUserId(char*) override { return defaultResult; }
    int WriteUserId(const char*) override { return defaultResult; }
    int ReadMode(int*) override { return defaultResult; }
    int WriteMode(unsigned int) override { return defaultResult; }
    int ReadHash(char*) override { return defaultResult; }
    int WriteHash(const char*) override { return defaultResult; }
    int CheckHash(const char*, unsigned char*) override { return defaultResult; }
    int ReadSealNum(int*) override { return defaultResult; }
    int ReadSealName(int, char*) override { return defaultResult; }
    int ReadSealTime(int, char*) override { return defaultResult; }
    int WriteSealTime(int, const char*) override { return defaultResult; }
    // A null data pointer makes the call a size query, anything else a read. Both are logged under
    // the same name; only reads touch the capacity records and the read counter.
    int ReadSealData(int sealId, unsigned char* data, std::uint32_t* length) override {
        Note("ReadSealData");
        if (pictures.empty()) return defaultResult;
        const auto found = pictures.find(sealId);
        if (data == nullptr) {
            if (sealSizeResult != token::kOk) return sealSizeResult;
            // An id without a picture counts as size 0 here, and the query still succeeds; only
            // the read that follows fails for it.
            const std::size_t own = found != pictures.end() ? found->second.size() : 0;
            *length = sealSizeAnswer != 0 ? sealSizeAnswer : static_cast<std::uint32_t>(own);
            return token::kOk;
        }
        // Recorded before any check, so reads that fail leave their capacity behind as well. In
        // the 30000-byte case above sealCapacities ends as 20480, 30000 while sealReads is 1.
        lastSealCapacity = *length;
        sealCapacities.push_back(*length);
        if (sealReadResult != token::kOk) return sealReadResult;
        if (found == pictures.end()) return token::kTokenStepFailed;
        // Too little room: the failure reports the length needed, as the operators do.
        if (found->second.size() > *length) return *length = static_cast<std::uint32_t>(found->second.size()), token::kTokenStepFailed;
        ++sealReads;
        std::memcpy(data, found->second.data(), found->second.size());
        *length = static_cast<std::uint32_t>(found->second.size());
        return token::kOk;
    }
    int WriteSealData(const char*, const char*, const unsigned char*, std::uint32_t) override { return defaultResult; }
    int DelSealData(int) override { return defaultResult; }
    int GetSignature(const unsigned char*, int, unsigned char*, std::uint32_t*) override { return defaultResult; }
    int GetPublicKey(unsigned char*, std::uint32_t*) override { return defaultResult; }
    int VerifySign(const unsigned char*, int, const unsigned char*, int, const unsigned char*, int,
                   unsigned char*) override {
        return defaultResult;
    }
    int ReadKeyInfo(token::KeyInfoRecord* record) override {
        Note("ReadKeyInfo");
        // On any other result the caller's record stays untouched.
        if (keyInfoResult == token::kOk) *record = keyInfo;
        return keyInfoResult;
    }
    int WriteKeyInfo(token::KeyInfoRecord) override { return defaultResult; }
    int ReadKeyBaseInfo(token::KeyBaseInfo*) override { return defaultResult; }
    int WriteKeyBaseInfo(token::KeyBaseInfo) override { return defaultResult; }
    // From here some answers are fixed at false or 0 and do not follow defaultResult.
    bool IsUserExist(int) override { return false; }
    void SwitchUserMode(int) override {}
    bool ReservedA() override { return false; }
    bool ReservedB() override { return false; }
    int ReservedC() override { return 0; }
    int ReadTimeControl(unsigned char*) override { return defaultResult; }
    int WriteTimeControl(unsigned char) override { return defaultResult; }
    int ReservedD(int, int) override { return 0; }
    int ReadLastTime(int, char*) override { return defaultResult; }
    int ReservedE(int, int) override { return 0; }
    int WriteLastTime(int, const char*) override { return defaultResult; }
    int SetStartAndLastTime(const char*) override { return defaultResult; }
    int CheckSealValidity(int) override { return defaultResult; }

private:
    // Entries read "<key>.<call>": a key named "A" logs "A.IsExist". Keys that share a log need
    // different names to be told apart in it.
    void Note(const char* what) {
        if (log_ != nullptr) log_->push_back(name_ + "." + what);
    }
    std::string name_;
    CallLog* log_;
};

}  // namespace pj::testing
