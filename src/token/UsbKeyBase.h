// The abstract token operator: the one interface through which the registry, the exported calls
// and the seal reader talk to a key of either family. The order of the operations is the order of
// the virtual table and stays fixed.
//
// Buffers belong to the caller; no operation keeps a pointer to one after it returns. Lengths
// marked in/out carry the buffer size in and the data length out. Results are the codes of
// token/ResultCodes.h unless a row says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "token/DriverFailure.h"
#include "token/KeyRecords.h"
#include "token/RawSigner.h"
#include "token/ResultCodes.h"

namespace pj::token {

// The area ReadSerial writes into: the serial is a terminated text of at most 1023 bytes.
constexpr std::size_t kSerialBufferSize = 1024;

// One device a family's driver offers.
struct KeyDevice {
    // What ChooseDevice takes: the device name an SKF driver lists, or a Huada key's number
    // in decimal ("0" to "3").
    std::string name;
    // The serial as ReadSerial reads it from that device; empty when the device did not tell.
    std::string serial;
};

// A seal's picture in an area the operator made for it: the first length bytes are the GIF.
struct SealPicture {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint32_t length = 0;
};

// The user PIN's tries as the key counts them.
struct UserPinTries {
    unsigned long most = 0;
    unsigned long left = 0;
};

// What the key answered to the last PIN an operator presented, in words of no family: each
// family reads its driver's codes into it.
struct PinRefusal {
    enum class Kind {
        NotTold,   // the family keeps no answer to tell
        NoAnswer,  // no driver call was made for the PIN (no key, a PIN too long to present)
        Accepted,  // the key took it
        Wrong,     // refused as wrong, with tries left
        Locked,    // refused because it is locked, or the refusal used up its last try
        Length,    // refused for its length
        Other,     // the driver failed in a way that says nothing about the PIN
    };
    Kind kind = Kind::NotTold;
    long triesLeft = -1;  // -1: not told
};

// The texts and versions a key's device information carries, as the driver wrote them.
struct DeviceTexts {
    struct Version {
        unsigned char major = 0;
        unsigned char minor = 0;
    };
    std::string manufacturer;  // GBK
    std::string label;         // GBK
    Version hardware;
    Version firmware;
};

// The operations of the interface a family may have no work for.
enum class OptionalOperation {
    GetSignature,
    GetPublicKey,
    VerifySign,
    CheckSealValidity,
    // Kept for the interface's layout; no family does anything in them.
    ReservedA,
    ReservedB,
    ReservedC,
    ReservedD,
    ReservedE,
};

// Words of this code, and the other names the same things go by:
//
//   operator         a class implementing CUsbKeyBase for one key family: CGMKeyOperator (skf/)
//                    and CHDKeyOperator (huada/); one per driver, built once, shared by sessions.
//   registry         CUsbKeyFactory (api/): builds the operators, picks the one whose key is
//                    present for a new session, and holds the stored seal count.
//   binding          the ...DriverHelper of a family (CGMKeyDriverHelper, CHDKeyDriverHelper):
//                    the vendor library loaded and its functions resolved by name into a table;
//                    every driver call goes through it and is traced there.
//   SKF family       keys driven through a GM/T 0016 SKF driver (HaiTai's GEA.dll, SKF_APP.dll);
//                    its calls are the SKF_* functions. Folder skf/, files GMKey*.
//   Huada family     keys driven through Huada's HD_HardAPI library, its calls the HS* functions
//                    (HSConnectDev, HSReadFile, ...), certificates and signatures through the
//                    key's CryptoAPI provider. Users are told "file-API (HD_HardAPI)" keys, and
//                    sealkey's --family file chooses them; in comments the family is Huada, in
//                    names, folders and tests "huada" (huada/, HDKey*, softkey/huada/, the test
//                    programs soft_huada_*). The soft driver and provider keep their file names
//                    softhd and softcsp: the stem names their store variables and call-log
//                    prefixes (SOFTKEY_STORE_SOFTCSP, "[SOFTHD]").
//   key information  file number 1 of every key, 1024 bytes: flags, unit id (the issuing
//   file             platform), user id, PIN hash and the seal entries (token/KeyInfo.h).
//   seal id          101 to 110: 100 + n names the n-th seal entry and, on Huada keys, the number
//                    of the seal's picture file; GetSealInfo's seal number is n.
//   user modes       1 COMMON, 2 ADMIN, 3 SUPER (token::kUserMode*); the mode a key was issued
//                    for, searched by IsUserExist and chosen by SwitchUserMode.
//   platform rule    which issuing platforms (unit ids) the library accepts: token/
//                    AcceptedPlatforms.h, read with the key information by token/KeyPlatform.h
//                    for the seal count and the seal reader alike.
//   default / lean   the two driver-call paths (token/DriverCalls.h): the default path keeps
//   path             every driver call sequence call for call; the lean path gives the same
//                    results with fewer calls within one export (one connection kept between
//                    BeginExportCall and EndExportCall, names remembered between exports).
//   rooms            both families split the operator the same way, one file per concern:
//                    Session (operator, connection, presence, user modes), Files, Info (the key
//                    information file whole), Fields (its single fields, serial), Seals, Init
//                    (format, initialisation, default-PIN digest), Pins, DriverHelper, and Sign
//                    (SKF raw signing) or Provider (Huada's CryptoAPI operations).

class CUsbKeyBase {
public:
    virtual ~CUsbKeyBase() = default;

    // 0 when a key of this family is present.
    virtual int IsExist() = 0;
    virtual int DeviceInit(int userMode, const char* unitId40, const char* userId240) = 0;
    // 0 when the key accepts the PIN.
    virtual int VerifyUserKeyPin(const char* pin) = 0;
    virtual int LowFormat() = 0;

    virtual int ReadBioFlag(unsigned char* flag) = 0;
    virtual int WriteBioFlag(unsigned char flag) = 0;
    virtual int ReadFormatFlag(unsigned char* flag) = 0;
    virtual int WriteFormatFlag(unsigned char flag) = 0;
    virtual int ReadInitFlag(unsigned char* flag) = 0;
    virtual int WriteInitFlag(unsigned char flag) = 0;
    virtual int ReadLockFlag(unsigned char* flag) = 0;
    virtual int WriteLockFlag(unsigned char flag) = 0;
    virtual int ReadErrorTimes(int* count) = 0;
    virtual int WriteErrorTimes(unsigned int count) = 0;
    virtual int GetStatus(int* status) = 0;
    virtual int ReadUnitId(char* unitId40) = 0;
    virtual int WriteUnitId(const char* unitId40) = 0;
    virtual int ReadUserId(char* userId240) = 0;
    virtual int WriteUserId(const char* userId240) = 0;
    virtual int ReadMode(int* userMode) = 0;
    virtual int WriteMode(unsigned int userMode) = 0;
    // serial holds kSerialBufferSize bytes.
    virtual int ReadSerial(char* serial) = 0;
    virtual int ReadHash(char* hash40) = 0;
    virtual int WriteHash(const char* hash40) = 0;
    virtual int CheckHash(const char* hash40, unsigned char* equal) = 0;

    virtual int ReadSealNum(int* count) = 0;
    virtual int ReadSealName(int sealId, char* name34) = 0;
    virtual int ReadSealTime(int sealId, char* time20) = 0;
    virtual int WriteSealTime(int sealId, const char* time20) = 0;
    // A null buffer asks for the size the caller has to provide.
    virtual int ReadSealData(int sealId, unsigned char* data, std::uint32_t* length) = 0;
    virtual int WriteSealData(const char* name35, const char* time20, const unsigned char* picture,
                              std::uint32_t pictureLength) = 0;
    virtual int DelSealData(int sealId) = 0;

    virtual int ReadCert(unsigned char* cert, std::uint32_t* length) = 0;
    virtual int GetSignature(const unsigned char* data, int dataLength, unsigned char* signature,
                             std::uint32_t* signatureLength) = 0;
    virtual int GetPublicKey(unsigned char* blob, std::uint32_t* length) = 0;
    virtual int VerifySign(const unsigned char* data, int dataLength, const unsigned char* publicKey,
                           int publicKeyLength, const unsigned char* signature, int signatureLength,
                           unsigned char* valid) = 0;

    virtual int ReadKeyInfo(KeyInfoRecord* record) = 0;
    virtual int WriteKeyInfo(KeyInfoRecord record) = 0;
    virtual int ReadKeyBaseInfo(KeyBaseInfo* info) = 0;
    virtual int WriteKeyBaseInfo(KeyBaseInfo info) = 0;

    // Whether a device of that user mode was found.
    virtual bool IsUserExist(int userMode) = 0;
    virtual void SwitchUserMode(int userMode) = 0;
    // Writes the device name (at most 49 characters and a NUL); returns the characters written.
    virtual int GetDeviceName(char* name) = 0;

    virtual bool ReservedA() = 0;
    virtual bool ReservedB() = 0;
    virtual int ReservedC() = 0;

    virtual int ReadTimeControl(unsigned char* flag) = 0;
    virtual int WriteTimeControl(unsigned char flag) = 0;
    virtual int ReservedD(int first, int second) = 0;
    virtual int ReadLastTime(int sealId, char* time10) = 0;
    virtual int ReservedE(int first, int second) = 0;
    virtual int WriteLastTime(int sealId, const char* time10) = 0;
    virtual int SetStartAndLastTime(const char* date10) = 0;
    virtual int CheckSealValidity(int sealId) = 0;

    // Never null: a constant text that lives as long as the library.
    virtual const char* GetProviderName() = 0;

    // ---- after the fixed operations ----
    // Closes what a session left open on the key, in the family's own way (SKF: the application,
    // then the device; Huada keys: the device handle). Safe to call when nothing is open.
    virtual void CloseConnection() = 0;
    // The family's raw signing entry, or null for a family that does not sign raw data.
    virtual IRawSigner* RawSigner() = 0;
    // True when this family does nothing for the operation, so its answer reports no work: the
    // SKF operator's GetSignature, GetPublicKey, VerifySign and CheckSealValidity answer
    // kNothingDone; the reserved entries, which do nothing in every family, a fixed value of
    // the family's (false; ReservedC kNothingDone on SKF keys, 1 on file-API keys).
    virtual bool DoesNothing(OptionalOperation operation) const {
        return operation >= OptionalOperation::ReservedA;
    }
    // The bounds of one exported call (token/DriverCalls.h). Families on the default path keep
    // nothing between two driver calls and need neither.
    virtual void BeginExportCall() {}
    virtual void EndExportCall() {}

    // ---- which device of the driver ----
    // A driver may offer several keys. Until a device is chosen, every operation works on the
    // one the family's own rule takes (SKF: the first device the driver lists; Huada keys:
    // the current device number, 0 unless the user-mode search moved it), which is what the
    // registry's sessions use; nothing here changes that rule.
    //
    // The devices the driver offers now, in its own order, each asked for its serial. Always
    // asks the driver itself (nothing remembered, no connection of an operation reused), so it
    // belongs outside the operations. 0 (devices possibly empty), or kKeyUnreachable when the
    // driver cannot be asked. A family that cannot tell its devices apart answers kKeyUnreachable.
    virtual int ListDevices(std::vector<KeyDevice>* devices) {
        if (devices != nullptr) devices->clear();
        return kKeyUnreachable;
    }
    // Makes every later operation work on the named device (a name ListDevices gave); the
    // empty name goes back to the family's rule. A chosen device that is gone is never replaced
    // by another: the operations then fail as with no key. Choose between operations, not while
    // one runs. 0, or kBadArgument for a name the family cannot take (the choice is unchanged).
    virtual int ChooseDevice(const char* name) { return name == nullptr || name[0] == '\0' ? kOk : kBadArgument; }
    // The device chosen, or the empty text when the family's rule decides.
    virtual std::string ChosenDevice() const { return std::string(); }

    // A seal's picture read once into an area of the operator's own, for a caller that has no
    // buffer of its own to offer: sizeHint is what ReadSealData's size query answered. This
    // version reads through ReadSealData into an area of that size, asked again with a larger
    // one when the picture needs it; a family whose size query answers a fixed size sizes the
    // area from the picture file instead, so a large picture is not read twice. Results as
    // ReadSealData's; picture is set only on success.
    virtual int ReadSealPicture(int sealId, std::uint32_t sizeHint, SealPicture* picture);
    // The last of the family driver's calls that failed since ForgetDriverFailure (none at
    // first): for the key manager to name in its messages.
    virtual DriverFailure LastDriverFailure() const { return {}; }
    virtual void ForgetDriverFailure() {}

    // ---- the user PIN beyond checking it; the device's own texts ----
    // What a family's driver does not tell, the defaults here answer: kNotTold (no success, no
    // output touched), PinRefusal::Kind::NotTold, false, the empty text.
    //
    // True when the family's driver manages the user PIN beyond checking it, so that
    // ReadUserPinTries, ChangeUserPin and UnblockUserPin do their work (SKF keys).
    virtual bool ManagesUserPin() const { return false; }
    // The user PIN's tries. 0; kKeyUnreachable; kTokenStepFailed the driver call failed;
    // kBadArgument a null output; kNotTold.
    virtual int ReadUserPinTries(UserPinTries* tries) {
        (void)tries;
        return kNotTold;
    }
    // Changes the user PIN, or sets a new one with the administrator PIN. 0; kKeyUnreachable;
    // kTokenStepFailed the key refused (LastPinRefusal tells how); kBadArgument a PIN missing or
    // longer than the operator presents; kNotTold.
    virtual int ChangeUserPin(const char* oldPin, const char* newPin) {
        (void)oldPin;
        (void)newPin;
        return kNotTold;
    }
    virtual int UnblockUserPin(const char* adminPin, const char* newPin) {
        (void)adminPin;
        (void)newPin;
        return kNotTold;
    }
    // The key's answer to the last PIN this operator presented (VerifyUserKeyPin, ChangeUserPin,
    // UnblockUserPin).
    virtual PinRefusal LastPinRefusal() const { return {}; }
    // The device information's texts and versions. 0; kKeyUnreachable; kTokenStepFailed;
    // kBadArgument a null output; kNotTold.
    virtual int ReadDeviceTexts(DeviceTexts* texts) {
        (void)texts;
        return kNotTold;
    }
    // The container whose certificate the last successful ReadCert gave, as the key names it
    // (GBK); empty before one, or when the family names none.
    virtual std::string CertificateContainer() const { return std::string(); }

    // ---- the key's storage as a key manager looks at it ----
    // The key's free bytes; connects on its own. 0; kKeyUnreachable; kTokenStepFailed the driver
    // did not tell them; kNotTold.
    virtual int GetFreeSize(std::uint32_t* size) {
        (void)size;
        return kNotTold;
    }
    // The size of the picture file the key holds for a seal id, whether or not an entry counts it
    // (a free slot's file is one a write that did not finish left behind); connects on its own.
    // 0; a failure code of the family when there is no such file or the key cannot be reached;
    // kNotTold.
    virtual int ReadPictureFileSize(int sealId, std::uint32_t* size) {
        (void)sealId;
        (void)size;
        return kNotTold;
    }
    // True when the family can keep a seal's picture as the plain GIF, which clients then read
    // without the codec (SKF keys), so that WritePlainPicture does its work.
    virtual bool StoresPlainPictures() const { return false; }
    // Replaces a seal's stored picture by the GIF itself; the seal's entry stays as it is.
    // 0; kKeyUnreachable; kTokenStepFailed; kBadArgument no seal id, or the bytes are no GIF;
    // kNotTold.
    virtual int WritePlainPicture(int sealId, const unsigned char* gif, std::uint32_t length) {
        (void)sealId;
        (void)gif;
        (void)length;
        return kNotTold;
    }
};

}  // namespace pj::token
