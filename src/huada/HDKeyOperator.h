// The token operator for Huada keys. A key holds numbered files: file 1 is the key
// information file, files 101 to 110 the stored pictures of the seals with those ids. Every
// operation opens the device under the current device number (or the chosen key's), does its
// work and closes it again, on success and on every failure; no operation leaves the device open.
// The certificate and signing operations go through the key's CryptoAPI provider instead, which
// serves the key it finds itself: a chosen key number does not reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "huada/HDKeyDriverHelper.h"
#include "platform/Platform.h"
#include "token/DriverCalls.h"
#include "token/KeyInfo.h"
#include "token/SealCodec.h"
#include "token/SecretBuffer.h"
#include "token/UsbKeyBase.h"

namespace pj::huada {

// The key information file's number, and the largest file size a driver may announce: anything
// larger is not a file of this library.
constexpr std::int32_t kKeyInfoFileNumber = 1;
constexpr std::uint32_t kMaxFileSize = 1u << 20;
// Device numbers tried by the user-mode search.
constexpr int kDeviceNumberCount = 4;

class CHDKeyOperator : public token::CUsbKeyBase {
public:
    // The current local time, for the seal validity check.
    using LocalClock = std::function<platform::LocalTime()>;

    explicit CHDKeyOperator(token::DriverCalls calls = token::DriverCalls::Default);
    ~CHDKeyOperator() override;
    CHDKeyOperator(const CHDKeyOperator&) = delete;
    CHDKeyOperator& operator=(const CHDKeyOperator&) = delete;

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
    // This family's fixed answer, which tells it from the SKF operator's kNothingDone.
    int ReservedC() override { return 1; }
    int ReadTimeControl(unsigned char* flag) override;
    int WriteTimeControl(unsigned char flag) override;
    int ReservedD(int, int) override { return token::kNothingDone; }
    int ReadLastTime(int sealId, char* time10) override;
    int ReservedE(int, int) override { return token::kNothingDone; }
    int WriteLastTime(int sealId, const char* time10) override;
    int SetStartAndLastTime(const char* date10) override;
    int CheckSealValidity(int sealId) override;
    const char* GetProviderName() override;
    // The Huada disconnect: HSDisconnectDev on the device handle when the library has it (also
    // when the handle is already 0), then the handle is 0.
    void CloseConnection() override;
    // Keys of this family sign through their CryptoAPI provider, not raw.
    token::IRawSigner* RawSigner() override { return nullptr; }
    // On the lean path the device stays connected from the first operation of an export to its
    // end; nothing is kept between exports.
    void BeginExportCall() override;
    void EndExportCall() override;
    // The key numbers 0 to kDeviceNumberCount - 1 that connect, each with its serial.
    int ListDevices(std::vector<token::KeyDevice>* devices) override;
    // A key number in decimal, 0 to kDeviceNumberCount - 1; it then stands for the current
    // device number in every opening of the device.
    int ChooseDevice(const char* name) override;
    std::string ChosenDevice() const override;
    token::DriverFailure LastDriverFailure() const override { return driver_->Failures().Last(); }
    void ForgetDriverFailure() override { driver_->Failures().Forget(); }

    // ---- file primitives: each opens and closes the device itself ----
    // 0; 1 the device did not open; 2 the driver did not answer a usable size.
    int GetFileSize(std::int32_t fileNumber, std::uint32_t* size);
    // 0; 1; 2. *freeSize is 0 unless the driver answered.
    int GetFreeSize(std::uint32_t* freeSize) override;
    // GetFileSize of the seal's picture file, whose number is the seal id. A Huada key stores
    // every picture through the codec: no plain pictures.
    int ReadPictureFileSize(int sealId, std::uint32_t* size) override { return GetFileSize(sealId, size); }
    // 0; 1; 2.
    int DeleteFile(std::int32_t fileNumber);
    // Copies length bytes at offset of the file into destination. 0; 1; 2 a driver step failed;
    // 3 the range does not lie inside the file (nothing read). The whole range must have been
    // delivered, unless lengthRead is given: it then receives how many of the length bytes the
    // driver delivered (a short read is accepted; nothing beyond it is copied).
    int ReadContent(std::int32_t fileNumber, std::uint32_t offset, std::uint32_t length, unsigned char* destination,
                    std::uint32_t* lengthRead = nullptr);
    // The first 1024 bytes of the key information file for a read-modify-write, read so that
    // the read demonstrably delivered them (token/RewriteRead.h), as all of them go back. 0; 1;
    // 2 (also a read not shown to have delivered); 3 the file is shorter.
    int ReadKeyInfoForRewrite(token::KeyInfoImage& image);
    // Patches length bytes at offset of the key information file and writes the whole file back,
    // within one opening of the device. Never creates or grows the file. The bytes the patch does
    // not cover go back only as a demonstrated read delivered them. 0; 1; 2; 3 as above.
    int WriteContent(std::uint32_t offset, std::uint32_t length, const unsigned char* source);

    // The digest text of a PIN as initialisation stores it: the MD5 digest of exactly six bytes
    // of input6, on the system's default provider, as 32 uppercase hexadecimal digits and a NUL
    // (33 bytes of digestText41). 0, or the error of the failing CryptoAPI step, the text then
    // left as it was.
    int CalcHash(const unsigned char* input6, char* digestText41);

    // ---- test seams and what the layers above may look at ----
    // The validity check's clock; platform::CurrentLocalTime unless set.
    void SetClock(LocalClock clock);
    HSHANDLE DeviceHandle() const { return device_; }
    const char* RememberedPin() const { return rememberedPin_.CStr(); }
    // The driver's answer to the last PIN this operator presented (HSVerifyUserPin), for telling
    // a locked PIN from a wrong one: answered is false when no PIN reached the driver.
    struct PinAnswer {
        bool answered = false;
        std::int32_t result = 0;
    };
    const PinAnswer& LastPinAnswer() const { return lastPinAnswer_; }
    // That answer in the interface's words. The driver tells a locked PIN from a wrong one, not
    // the tries left; it has no call for the tries, a change or an unblock, nor device texts, so
    // those operations keep the interface's "not told" defaults.
    token::PinRefusal LastPinRefusal() const override;
    int CurrentUserMode() const { return currentUserMode_; }
    int CurrentDeviceIndex() const { return currentDeviceIndex_; }
    int DeviceIndexForMode(int userMode) const { return modeDeviceIndex_[ModeSlot(userMode)]; }
    const char* PendingLastTime() const { return pendingLastTime_; }
    const CHDKeyDriverHelper& Driver() const { return *driver_; }

private:
    friend class DeviceScope;

    static int ModeSlot(int userMode) { return userMode >= 1 && userMode <= 3 ? userMode - 1 : 3; }

    // The number every opening of the device uses: the chosen key's, else the current one.
    int DeviceNumber() const { return chosenNumber_ >= 0 ? chosenNumber_ : currentDeviceIndex_; }
    // The device under that number: true when open; Close is safe either way.
    bool OpenDevice();
    void CloseDevice();
    // The size query of an open device; false when it fails or answers an absurd size.
    bool QuerySize(std::int32_t fileNumber, std::uint32_t* size);
    // The whole file of an open device into file (sized by the size query); false on failure.
    bool ReadWholeFile(std::int32_t fileNumber, std::uint32_t size, std::vector<unsigned char>* file);
    // As ReadWholeFile, for bytes that are written back: false unless the read demonstrably
    // delivered all size bytes.
    bool ReadWholeFileForRewrite(std::int32_t fileNumber, std::uint32_t size, std::vector<unsigned char>* file);
    // The lean path's read of a whole file without a size query, into an area of our own that
    // covers kLeanReadArea bytes; false when the driver refuses it (a larger file among others)
    // or reports more than it can be shown to have written, and the default sequence reads it.
    bool ReadInOneCall(std::int32_t fileNumber, std::uint32_t* size, std::vector<unsigned char>* file);
    static constexpr std::uint32_t kLeanReadArea = 64u << 10;

    // The entry writer: one seal's entry, rewritten in the whole key information file.
    int WriteSealInfo(int sealId, const token::SealSlot& slot);
    // A stored picture as GIF bytes: the file itself when it is one, else the codec's decoding
    // into an area of our own. false when the codec fails or answers more than the area holds.
    bool PictureOf(const std::vector<unsigned char>& file, std::vector<unsigned char>* picture) const;
    // The picture file of a seal, of the size GetFileSize found, read whole: what the read
    // delivered. 0 or 2.
    int ReadPictureFile(int sealId, std::uint32_t size, std::vector<unsigned char>* file);

    char deviceName_[50] = {};
    HSHANDLE device_ = nullptr;
    bool lean_ = false;
    int callDepth_ = 0;
    HSHANDLE heldDevice_ = nullptr;  // the lean path's connection of this export
    int heldIndex_ = 0;
    bool heldReleased_ = false;
    int currentUserMode_ = token::kUserModeCommon;
    int currentDeviceIndex_ = 0;
    int chosenNumber_ = -1;  // -1: none chosen
    int modeDeviceIndex_[4] = {};
    token::SecretText<token::kRememberedPinCapacity> rememberedPin_;
    PinAnswer lastPinAnswer_;
    char pendingLastTime_[11] = {};
    LocalClock clock_;
    std::unique_ptr<CHDKeyDriverHelper> driver_;
    std::unique_ptr<token::SealCodec> codec_;
};

// One opening of the device: closes on destruction (or Close) what Open opened.
class DeviceScope {
public:
    explicit DeviceScope(CHDKeyOperator& keyOperator) : operator_(keyOperator) {}
    ~DeviceScope() { Close(); }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;

    bool Open() { return open_ = operator_.OpenDevice(); }
    void Close() {
        if (open_) operator_.CloseDevice();
        open_ = false;
    }

private:
    CHDKeyOperator& operator_;
    bool open_ = false;
};

}  // namespace pj::huada
