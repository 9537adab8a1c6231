// The token operator for SKF keys. Every operation connects the key (the first device the driver
// lists, or the one chosen by name), opens its first application when it needs files, and
// closes on every exit what it opened; an operation running inside another one finds the
// connection open and leaves it so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diag/LogSink.h"
#include "skf/GMKeyDriverHelper.h"
#include "skf/NameList.h"
#include "token/SealCodec.h"
#include "token/DriverCalls.h"
#include "token/SecretBuffer.h"
#include "token/KeyInfo.h"
#include "token/UsbKeyBase.h"

namespace pj::skf {

struct SigningDevice;

class SessionScope;

class CGMKeyOperator : public token::CUsbKeyBase, private token::IRawSigner {
public:
    explicit CGMKeyOperator(const char* driverPath, token::DriverCalls calls = token::DriverCalls::Default);
    ~CGMKeyOperator() override;

    // ---- CUsbKeyBase ----
    int IsExist() override;
    int DeviceInit(int userMode, const char* unitId40, const char* userId240) override;
    int VerifyUserKeyPin(const char* pin) override;
    int LowFormat() override;
    int ReadBioFlag(unsigned char* flag) override;
    int WriteBioFlag(unsigned char flag) override;
    int ReadFormatFlag(unsigned char* flag) override;
    int WriteFormatFlag(unsigned char flag) override;
    int ReadInitFlag(unsigned char* flag) override;
    int WriteInitFlag(unsigned char flag) override;
    int ReadLockFlag(unsigned char* flag) override;
    int WriteLockFlag(unsigned char flag) override;
    int ReadErrorTimes(int* count) override;
    int WriteErrorTimes(unsigned int count) override;
    int GetStatus(int* status) override;
    int ReadUnitId(char* unitId40) override;
    int WriteUnitId(const char* unitId40) override;
    int ReadUserId(char* userId240) override;
    int WriteUserId(const char* userId240) override;
    int ReadMode(int* userMode) override;
    int WriteMode(unsigned int userMode) override;
    int ReadSerial(char* serial) override;
    int ReadHash(char* hash40) override;
    int WriteHash(const char* hash40) override;
    int CheckHash(const char* hash40, unsigned char* equal) override;
    int ReadSealNum(int* count) override;
    int ReadSealName(int sealId, char* name34) override;
    int ReadSealTime(int sealId, char* time20) override;
    int WriteSealTime(int sealId, const char* time20) override;
    int ReadSealData(int sealId, unsigned char* data, std::uint32_t* length) override;
    int WriteSealData(const char* name35, const char* time20, const unsigned char* picture,
                      std::uint32_t pictureLength) override;
    int DelSealData(int sealId) override;
    int ReadCert(unsigned char* cert, std::uint32_t* length) override;
    int GetSignature(const unsigned char* data, int dataLength, unsigned char* signature,
                     std::uint32_t* signatureLength) override;
    int GetPublicKey(unsigned char* blob, std::uint32_t* length) override;
    int VerifySign(const unsigned char* data, int dataLength, const unsigned char* publicKey, int publicKeyLength,
                   const unsigned char* signature, int signatureLength, unsigned char* valid) override;
    int ReadKeyInfo(token::KeyInfoRecord* record) override;
    int WriteKeyInfo(token::KeyInfoRecord record) override;
    int ReadKeyBaseInfo(token::KeyBaseInfo* info) override;
    int WriteKeyBaseInfo(token::KeyBaseInfo info) override;
    bool IsUserExist(int userMode) override;
    void SwitchUserMode(int userMode) override;
    int GetDeviceName(char* name) override;
    bool ReservedA() override { return false; }
    bool ReservedB() override { return false; }
    int ReservedC() override { return token::kNothingDone; }
    int ReadTimeControl(unsigned char* flag) override;
    int WriteTimeControl(unsigned char flag) override;
    int ReservedD(int, int) override { return token::kNothingDone; }
    int ReadLastTime(int sealId, char* time10) override;
    int ReservedE(int, int) override { return token::kNothingDone; }
    int WriteLastTime(int sealId, const char* time10) override;
    int SetStartAndLastTime(const char* date10) override;
    int CheckSealValidity(int sealId) override;
    const char* GetProviderName() override;
    // The SKF close: CloseDevice.
    void CloseConnection() override { CloseDevice(); }
    token::IRawSigner* RawSigner() override { return this; }
    // SKF keys sign raw data (RawSigner) and check no seal dates: the provider operations and
    // CheckSealValidity do nothing here.
    bool DoesNothing(token::OptionalOperation) const override { return true; }
    int ReadSealPicture(int sealId, std::uint32_t sizeHint, token::SealPicture* picture) override;
    void BeginExportCall() override;
    void EndExportCall() override;
    // Every device the driver lists, with the serial of its device information; never through
    // the lean path or a connection an operation holds.
    int ListDevices(std::vector<token::KeyDevice>* devices) override;
    // A device name as the driver lists it (at most 255 bytes, no control bytes); refused
    // while a connection is open.
    int ChooseDevice(const char* name) override;
    std::string ChosenDevice() const override { return chosenDevice_; }
    token::DriverFailure LastDriverFailure() const override { return driver_->Failures().Last(); }
    void ForgetDriverFailure() override { driver_->Failures().Forget(); }

    // ---- session layer ----
    // 0 connected now; -1 already connected (an enclosing operation holds it); 1 failed.
    int ConnectDev();
    // 0 opened now; -1 already open; 1 failed.
    int OpenApplication();
    void CloseApplication();
    // Closes the open application, then disconnects the device, each only if open.
    void CloseDevice();

    // ---- file storage (the application must be open, except where noted) ----
    // 0; 1 no file of either naming scheme listed; 2 a driver step failed.
    int GetFileSize(int fileNumber, std::uint32_t* size);
    // Connects on its own. 0; 1 key not reachable; 2 device information unreadable.
    int GetFreeSize(std::uint32_t* size) override;
    // GetFileSize of the seal's picture file under its own connection and application.
    int ReadPictureFileSize(int sealId, std::uint32_t* size) override;
    // The device information record's texts and versions. Connects on its own. 0; 1 key not
    // reachable; 2 device information unreadable.
    int ReadDeviceTexts(token::DeviceTexts* texts) override;
    // Reads length bytes at offset into buffer; lengthRead (optional) receives the bytes read.
    // The key information file must be read whole; picture files accept a short read.
    int ReadContent(int fileNumber, std::uint32_t offset, std::uint32_t length, unsigned char* buffer,
                    std::uint32_t* lengthRead = nullptr);
    // The whole key information file for a read-modify-write: read so that it demonstrably
    // delivered every byte (token/RewriteRead.h), since all of it is written back. 0; 2.
    int ReadKeyInfoForRewrite(token::KeyInfoImage& image);
    // Writes under the library's own naming scheme, creating the file as large as the write.
    int WriteContent(std::uint32_t length, int fileNumber, std::uint32_t offset, const unsigned char* data);
    // Connects and opens on its own. A file that does not exist counts as deleted.
    int DeleteFile(int fileNumber);

    // The file name of a file number under each naming scheme.
    static std::string OwnFileName(int fileNumber);
    static std::string AlternativeFileName(int fileNumber);

    // ---- seal pictures ----
    // Replaces a seal's picture file by the GIF itself, which ReadSealData hands back as it is,
    // so clients read it without the codec; the seal's entry stays as it is. Connects and opens
    // on its own. 0; 1 key not reachable; 2 a step failed; 3 no seal id, or the bytes are no GIF.
    int WritePlainPicture(int sealId, const unsigned char* gif, std::uint32_t length) override;
    bool StoresPlainPictures() const override { return true; }

    // ---- the user PIN as key management sees it ----
    // The key's answer to the last PIN this operator presented (VerifyUserKeyPin, ChangeUserPin,
    // UnblockUserPin): the driver's result and the retry count it reported with it; answered is
    // false when no driver call was made for it (no key, a PIN too long to present).
    struct PinAnswer {
        bool answered = false;
        ULONG result = 0;
        ULONG retries = 0;
    };
    const PinAnswer& LastPinAnswer() const { return lastPinAnswer_; }
    // The container whose signing certificate the last successful ReadCert gave (empty before
    // one): the name a PKCS#11 token shows its certificate and keys under.
    std::string CertificateContainer() const override { return certificateContainer_; }
    // The user PIN's tries through SKF_GetPINInfo. 0; 1 key not reachable; 2 the application or
    // the driver call failed (or the driver lacks it).
    int ReadUserPinInfo(ULONG* maxRetries, ULONG* retriesLeft, bool* isDefault);
    // SKF_ChangePIN of the user PIN. 0; 1; 2 the key refused (LastPinAnswer tells how); 3 a PIN
    // missing or longer than the operator presents.
    int ChangeUserPin(const char* oldPin, const char* newPin) override;
    // SKF_UnblockPIN: the administrator PIN sets a new user PIN. Results as ChangeUserPin.
    int UnblockUserPin(const char* adminPin, const char* newUserPin) override;
    // The driver's tries, change and unblock of the user PIN through the interface: SKF keys
    // manage the PIN, and their answers read as a family-neutral refusal.
    bool ManagesUserPin() const override { return true; }
    int ReadUserPinTries(token::UserPinTries* tries) override;
    token::PinRefusal LastPinRefusal() const override;

    // ---- what the connection holds now, for whoever checks that it was closed ----
    DEVHANDLE DeviceHandle() const { return device_; }
    HAPPLICATION ApplicationHandle() const { return application_; }
    const NameList& KeptDeviceList() const { return keptDevices_; }

    const std::string& DriverPath() const { return driverPath_; }
    const char* RememberedPin() const { return rememberedPin_.CStr(); }
    int CurrentUserMode() const { return currentUserMode_; }
    int CurrentDeviceIndex() const { return currentDeviceIndex_; }
    int DeviceIndexForMode(int userMode) const { return modeDeviceIndex_[ModeSlot(userMode)]; }

private:
    friend class SessionScope;

    // The raw signing sequence over this operator's driver and connection fields.
    bool SignRaw(const unsigned char* data, std::uint32_t dataLength, const char* pin, const char* pinKeySerial,
                 unsigned char* signature, std::uint32_t* signatureLength) override;
    bool SignSm2Digest(const unsigned char* e, std::uint32_t eLength, const char* pin, const char* pinKeySerial,
                       unsigned char* signature, std::uint32_t* signatureLength) override;
    const char* PinKeySerial() const override { return pinKeySerial_.c_str(); }
    // The sequence's view of this operator's connection fields.
    SigningDevice SigningConnection();
    // The serial of the connected device, empty when the driver does not tell it.
    std::string ConnectedSerial();

    static int ModeSlot(int userMode) { return userMode >= 1 && userMode <= 3 ? userMode - 1 : 3; }

    // Re-authenticates with the remembered PIN before a write or delete is retried; false when
    // there is none or the key refuses it.
    bool Reauthenticate();
    // The user PIN to the open application; true when the key accepts it.
    bool PresentUserPin(const char* pin);
    // The device a connection goes to among those listed: the chosen one when it is listed
    // (else none), or the first.
    std::string DeviceToConnect() const;
    // Lists the applications and opens the first into the application handle; traced as
    // OpenApplication traces it, or silently.
    ULONG OpenFirstApplication(bool traced = true);
    // The entry writer: one seal's entry, rewritten in the whole file.
    int WriteSealInfo(int sealId, const token::SealSlot& slot);
    // Steps 3 to 7.4.2 of ReadSealData inside the caller's scope: the seal's picture file read
    // whole into an area its size decided, and the GIF it holds (the file itself, or the codec's
    // decoding into an area of our own).
    int ReadPicture(int sealId, SessionScope& scope, token::SealPicture* picture);
    // One field of the key information file, with the pattern every field operation shares:
    // bounds check, connection and application, the access, closing and the result trace.
    int AccessField(const char* name, std::uint32_t offset, std::uint32_t length,
                    const std::function<int()>& access);
    int ReadField(const char* name, std::uint32_t offset, std::uint32_t length, unsigned char* out);
    int WriteField(const char* name, std::uint32_t offset, std::uint32_t length, const unsigned char* data);
    int CalcHash(const unsigned char* input6, char* digestText33);

    char deviceName_[50] = {};
    DEVHANDLE device_ = nullptr;
    HAPPLICATION application_ = nullptr;
    int currentUserMode_ = 1;
    int currentDeviceIndex_ = 0;
    int modeDeviceIndex_[4] = {};
    token::SecretText<token::kRememberedPinCapacity> rememberedPin_;
    // The key rememberedPin_ was accepted by.
    std::string pinKeySerial_;
    char pendingLastTime_[11] = {};
    PinAnswer lastPinAnswer_;
    std::string certificateContainer_;
    bool connected_ = false;
    bool applicationOpen_ = false;
    // Exported calls under way (they nest) and whether one of its connections succeeded: the
    // key a later connection of the same call finds gone was the one the call was reading.
    int exportDepth_ = 0;
    bool connectedInCall_ = false;
    NameList keptDevices_;
    bool haveKeptDevices_ = false;
    std::string chosenDevice_;  // empty: the first device listed
    std::string driverPath_;
    diag::LogSink sink_;
    std::unique_ptr<CGMKeyDriverHelper> driver_;
    std::unique_ptr<token::SealCodec> codec_;
};

// The nesting rule in one place: connects and opens as asked, and on destruction (or Close)
// closes exactly what it opened itself.
class SessionScope {
public:
    explicit SessionScope(CGMKeyOperator& keyOperator) : operator_(keyOperator) {}
    ~SessionScope() { Close(); }
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

    // 0 when the device is connected (here or by an enclosing operation), else 1.
    int Connect();
    // 0 when the application is open (here or by an enclosing operation), else 2.
    int Open();
    // Connect, then Open: 0, 1 or 2.
    int ConnectAndOpen();
    void Close();
    bool ConnectedHere() const { return connectResult_ == 0; }
    bool OpenedHere() const { return openResult_ == 0; }

private:
    CGMKeyOperator& operator_;
    int connectResult_ = 1;
    int openResult_ = 1;
};

}  // namespace pj::skf
