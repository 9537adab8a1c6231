// One family's operator on its soft key, behind the few hooks the suites over both families need:
// the fixture of the family's own tests underneath, the driver's control interface, and the key's
// files by the part they play (the key information file, a seal's picture file) rather than by
// the family's own file names. The families' differences a suite holds to are said here, once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "token/DriverCalls.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "token/SessionContext.h"
#include "token/UsbKeyBase.h"
#include "unit/huada/HDKeyFixture.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::testing {

// One driver call of a logged run, with which call of that name it was (1 for the first).
struct NthCall {
    std::string name;
    unsigned nth;
};

// The calls of a run in order, each with its number among the calls of its name: the calls a
// sweep fails one at a time.
inline std::vector<NthCall> EachCallInTurn(const std::vector<std::string>& calls) {
    std::vector<NthCall> each;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        each.push_back({calls[i], static_cast<unsigned>(std::count(calls.begin(), calls.begin() + i + 1, calls[i]))});
    }
    return each;
}

class Family {
public:
    virtual ~Family() = default;
    // The family's fixture set up, with its standard key present but not yet written.
    virtual void Start() = 0;
    virtual void Stop() = 0;

    // A fresh operator of the family, as a session makes one.
    virtual std::unique_ptr<token::CUsbKeyBase> NewOperator(token::DriverCalls calls = token::DriverCalls::Default) = 0;
    virtual int ProviderKind() const = 0;
    // The PIN an operator keeps after a verification.
    virtual const char* RememberedPin(token::CUsbKeyBase& op) const = 0;
    // The issuing platform the suites write into the unit id.
    virtual std::string Platform() const = 0;
    // The user mode the fault sweep's key is issued for.
    virtual int SweepUserMode() const = 0;
    // The digest an issued key carries in the files these suites write (null: none).
    virtual const char* IssuedHash() const = 0;

    // The driver: its reads and writes of key files, and the calls whose failure the operations
    // may not see (a close whose answer changes nothing).
    virtual std::string ReadCall() const = 0;
    virtual std::string WriteCall() const = 0;
    virtual bool CloseCall(const std::string& call) const = 0;
    // A call whose failure the operation recovers from: SKF lists its devices anew when a kept
    // device name fails to connect.
    virtual bool Recovered(const std::string& call, unsigned nth) const = 0;
    virtual void ResetDriver() = 0;
    virtual void ClearCallLog() = 0;
    virtual std::vector<std::string> Calls() const = 0;
    virtual unsigned OpenHandleCount() = 0;
    // The nth call of that name answers the family's plain failure.
    virtual int FailCall(const std::string& call, unsigned nth) = 0;
    virtual int HostileCall(const std::string& call, unsigned nth, unsigned mode) = 0;
    int CountCalls(const std::string& call) const {
        const std::vector<std::string> calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // What the family promises about an operator once its operation is over.
    virtual void ExpectNothingHeld(token::CUsbKeyBase& op) = 0;
    // Whether a single-field write reads the whole key information file to put it back (the
    // file-API keys), or patches the field in place (SKF); and which of the driver's file reads
    // of such a rewrite read the file itself.
    virtual bool FieldWritesReadTheFile() const = 0;
    virtual std::vector<unsigned> WholeFileReads() const = 0;
    // A picture kept as the GIF itself (SKF keys only).
    virtual bool KeepsPlainPictures() const = 0;
    virtual int WritePlainPicture(token::CUsbKeyBase& op, int sealId, const std::vector<unsigned char>& gif) = 0;

    // The standard key formatted: a zeroed key information file, as the family's own tests have it.
    virtual void FormattedKey() = 0;
    // Two keys on the one driver, 0 and 1 (each with a zeroed key information file), by the name
    // the operator lists and chooses them by, their serials, whether the driver was asked to
    // connect to one since its log was cleared, one's key information file, and one removed.
    virtual void TwoKeys() = 0;
    virtual std::string DeviceName(int key) const = 0;
    virtual std::string SerialOf(int key) const = 0;
    virtual bool Connected(int key) const = 0;
    virtual std::string KeyInfoOf(int key) const = 0;
    virtual bool RemoveKey(int key) = 0;
    // Names the operator refuses to choose: no name, and texts no device of the family is named.
    virtual std::vector<std::string> NamesItCannotTake() const = 0;
    // No driver handle is left open.
    virtual void ExpectNoHandleLeft() = 0;
    virtual std::string CallLog() = 0;

    // The key's files: every one removed, the key information file, a seal's picture file, and
    // all of them as one text to compare whole states.
    virtual void RemoveAllFiles() = 0;
    virtual bool KeyInfoFile(std::string* content) const = 0;
    virtual void PutKeyInfoFile(const std::string& content) = 0;
    virtual bool PictureFile(int sealId, std::string* content) const = 0;
    virtual void PutPictureFile(int sealId, const std::string& content) = 0;
    virtual std::string Snapshot() const = 0;

    bool HasPicture(int sealId) const {
        std::string ignored;
        return PictureFile(sealId, &ignored);
    }
    // The key information as the key holds it (zeros where the file is short or absent).
    token::KeyInfoRecord RecordOnKey() const {
        std::string file;
        token::KeyInfoImage image{};
        if (KeyInfoFile(&file)) std::memcpy(image.data(), file.data(), std::min(file.size(), image.size()));
        token::KeyInfoRecord record{};
        token::ParseKeyInfo(image, &record);
        return record;
    }
    // The platform as the unit id field holds it.
    void UnitId(char (&unitId)[40]) const {
        const std::string platform = Platform();
        std::memset(unitId, 0, sizeof unitId);
        std::memcpy(unitId, platform.data(), std::min(platform.size(), sizeof unitId));
    }
    // The key information file as initialisation leaves it, for the given fields.
    // The fields are read whole, so each is copied into its full width first.
    std::string IssuedFile(int userMode, const char (&unitId40)[40], const char* userId) const {
        char user[240] = {};
        std::strncpy(user, userId, sizeof(user) - 1);
        char digest[40] = {};
        if (IssuedHash() != nullptr) std::memcpy(digest, IssuedHash(), strnlen(IssuedHash(), sizeof(digest)));
        token::KeyInfoImage image{};
        token::PatchKeyBase(
            image, token::DefaultKeyRecord(userMode, unitId40, user, IssuedHash() ? digest : nullptr).base, true);
        return std::string(image.begin(), image.end());
    }
    // The key information file of a key issued so, with seal 101 "first" in use, and the bytes
    // from 1000 on filled when fillTail (past the entries the operations write, so a lost or
    // shifted byte shows).
    std::string IssuedFileWithOneSeal(int userMode, const char (&unitId40)[40], bool fillTail) const {
        const std::string issued = IssuedFile(userMode, unitId40, "holder");
        token::KeyInfoImage image{};
        std::memcpy(image.data(), issued.data(), image.size());
        token::SealSlot seal{};
        seal.inUse = true;
        std::strcpy(seal.sealName, "first");
        std::strcpy(seal.sealTime, "2030-01-01 00:00:00");
        token::PatchSealEntry(image, 101, seal);
        if (fillTail) {
            for (std::size_t i = 1000; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 200 + 1);
        }
        return std::string(image.begin(), image.end());
    }
};

class SkfFamily : public Family, private GMKeyOperatorTest {
public:
    void Start() override {
        GMKeyOperatorTest::SetUp();
        StandardKey();
    }
    void Stop() override { GMKeyOperatorTest::TearDown(); }
    std::unique_ptr<token::CUsbKeyBase> NewOperator(token::DriverCalls calls) override {
        return std::make_unique<skf::CGMKeyOperator>(DriverPathForTest().c_str(), calls);
    }
    int ProviderKind() const override { return token::kHaiTai; }
    const char* RememberedPin(token::CUsbKeyBase& op) const override {
        return static_cast<skf::CGMKeyOperator&>(op).RememberedPin();
    }
    std::string Platform() const override { return token::TestPlatform(); }
    int SweepUserMode() const override { return 1; }
    const char* IssuedHash() const override { return nullptr; }

    std::string ReadCall() const override { return "SKF_ReadFile"; }
    std::string WriteCall() const override { return "SKF_WriteFile"; }
    bool CloseCall(const std::string& call) const override {
        static const std::set<std::string> closes = {"SKF_CloseApplication", "SKF_DisConnectDev", "SKF_CloseContainer"};
        return closes.count(call) != 0;
    }
    bool Recovered(const std::string& call, unsigned nth) const override { return call == "SKF_ConnectDev" && nth > 1; }
    void ResetDriver() override {
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
    }
    void ClearCallLog() override { control().ClearCallLog(); }
    std::vector<std::string> Calls() const override { return GMKeyOperatorTest::Calls(); }
    unsigned OpenHandleCount() override { return control().OpenHandleCount(); }
    int FailCall(const std::string& call, unsigned nth) override { return control().FailCall(call.c_str(), nth, skf::SAR_FAIL); }
    int HostileCall(const std::string& call, unsigned nth, unsigned mode) override {
        return control().HostileCall(call.c_str(), nth, mode);
    }
    // The SKF operator closes its device with its application; its handle is not looked at.
    void ExpectNothingHeld(token::CUsbKeyBase&) override {}
    bool FieldWritesReadTheFile() const override { return false; }
    std::vector<unsigned> WholeFileReads() const override { return {1, 2}; }
    bool KeepsPlainPictures() const override { return true; }
    int WritePlainPicture(token::CUsbKeyBase& op, int sealId, const std::vector<unsigned char>& gif) override {
        return static_cast<skf::CGMKeyOperator&>(op).WritePlainPicture(sealId, gif.data(),
                                                                       static_cast<std::uint32_t>(gif.size()));
    }

    void FormattedKey() override { PutKeyInfoFile(std::string(1024, '\0')); }
    void TwoKeys() override {
        ASSERT_EQ(builder().store().RemoveDevice("KEY1"), softkey::store::Status::Ok);
        for (int key : {0, 1}) {
            ASSERT_TRUE(builder().Device(DeviceName(key), SerialOf(key)));
            ASSERT_TRUE(builder().App(DeviceName(key), "APP1", "123456"));
            ASSERT_TRUE(builder().File(DeviceName(key), "APP1", "VNFILE01", std::string(1024, '\0')));
        }
    }
    std::string DeviceName(int key) const override { return "KEY" + std::to_string(key + 1); }
    std::string SerialOf(int key) const override { return "HT000000000" + std::to_string(key + 1); }
    bool Connected(int key) const override {
        return control_().CallLog().find("SKF_ConnectDev(szName=\"" + DeviceName(key) + "\"") != std::string::npos;
    }
    std::string KeyInfoOf(int key) const override {
        softkey::Bytes data;
        if (const_cast<SkfFamily*>(this)->builder().store().ReadFileData(DeviceName(key), "APP1", "VNFILE01", data) !=
            softkey::store::Status::Ok) {
            return {};
        }
        return std::string(data.begin(), data.end());
    }
    bool RemoveKey(int key) override {
        return builder().store().RemoveDevice(DeviceName(key)) == softkey::store::Status::Ok;
    }
    std::vector<std::string> NamesItCannotTake() const override {
        return {"KEY\x01", "\x1f", std::string(256, 'K')};
    }
    void ExpectNoHandleLeft() override { EXPECT_EQ(0u, control().OpenHandleCount()) << control().CallLog(); }
    std::string CallLog() override { return control().CallLog(); }
    // An SM2 signing container on one of the two keys.
    bool AddSigningContainer(int key) {
        return builder().Container(DeviceName(key), "APP1", "SIGN", softkey::store::KeyType::Sm2);
    }

    void RemoveAllFiles() override {
        std::vector<softkey::store::FileRecord> files;
        ASSERT_EQ(builder().store().ListFiles("KEY1", "APP1", files), softkey::store::Status::Ok);
        for (const auto& file : files) builder().store().DeleteFile("KEY1", "APP1", file.name);
    }
    bool KeyInfoFile(std::string* content) const override { return FileContent("VNFILE01", content); }
    void PutKeyInfoFile(const std::string& content) override { Put("VNFILE01", content); }
    bool PictureFile(int sealId, std::string* content) const override {
        return FileContent(skf::CGMKeyOperator::OwnFileName(sealId), content);
    }
    void PutPictureFile(int sealId, const std::string& content) override {
        Put(skf::CGMKeyOperator::OwnFileName(sealId), content);
    }
    std::string Snapshot() const override {
        std::vector<softkey::store::FileRecord> files;
        const_cast<SkfFamily*>(this)->builder().store().ListFiles("KEY1", "APP1", files);
        std::vector<std::string> names;
        for (const auto& file : files) names.push_back(file.name);
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string& name : names) {
            std::string content;
            FileContent(name, &content);
            all += name + ":" + std::to_string(content.size()) + ":" + content + "|";
        }
        return all;
    }

private:
    SoftSkf& control_() const { return const_cast<SkfFamily*>(this)->control(); }
    // A file created, or written over whole where it is there already.
    void Put(const std::string& name, const std::string& content) {
        ASSERT_TRUE(builder().File("KEY1", "APP1", name, content) ||
                    builder().store().WriteFileData("KEY1", "APP1", name, 0,
                                                    reinterpret_cast<const std::uint8_t*>(content.data()),
                                                    static_cast<std::uint32_t>(content.size())) ==
                        softkey::store::Status::Ok);
    }
    void TestBody() override {}
};

class FileApiFamily : public Family, private huada::testing::FileKeyTest {
public:
    void Start() override {
        FileKeyTest::SetUp();
        BlankKey();
    }
    void Stop() override { FileKeyTest::TearDown(); }
    std::unique_ptr<token::CUsbKeyBase> NewOperator(token::DriverCalls calls) override {
        return std::make_unique<huada::CHDKeyOperator>(calls);
    }
    int ProviderKind() const override { return token::kHuada; }
    const char* RememberedPin(token::CUsbKeyBase& op) const override {
        return static_cast<huada::CHDKeyOperator&>(op).RememberedPin();
    }
    std::string Platform() const override { return token::AcceptedPlatforms().rows[37]; }
    int SweepUserMode() const override { return 2; }
    const char* IssuedHash() const override { return "160099D615E91B9FA4C8E74DCF5507A8"; }

    std::string ReadCall() const override { return "HSReadFile"; }
    std::string WriteCall() const override { return "HSWriteFile"; }
    // The answer of a disconnect is not looked at.
    bool CloseCall(const std::string& call) const override { return call == "HSDisconnectDev"; }
    bool Recovered(const std::string&, unsigned) const override { return false; }
    void ResetDriver() override {
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
    }
    void ClearCallLog() override { control().ClearCallLog(); }
    std::vector<std::string> Calls() const override { return FileKeyTest::Calls(); }
    unsigned OpenHandleCount() override { return control().OpenHandleCount(); }
    int FailCall(const std::string& call, unsigned nth) override {
        return control().FailCall(call.c_str(), nth, softkey::hs::HS_ERR_UNKNOWN);
    }
    int HostileCall(const std::string& call, unsigned nth, unsigned mode) override {
        return control().HostileCall(call.c_str(), nth, mode);
    }
    // The operator leaves no device open.
    void ExpectNothingHeld(token::CUsbKeyBase& op) override {
        EXPECT_EQ(static_cast<huada::CHDKeyOperator&>(op).DeviceHandle(), nullptr);
    }
    bool FieldWritesReadTheFile() const override { return true; }
    // The first HSReadFile asks the size, the next two read the file.
    std::vector<unsigned> WholeFileReads() const override { return {2, 3}; }
    bool KeepsPlainPictures() const override { return false; }
    int WritePlainPicture(token::CUsbKeyBase&, int, const std::vector<unsigned char>&) override {
        ADD_FAILURE() << "a file-API key keeps no plain picture";
        return -1;
    }

    void FormattedKey() override {
        builder().RemoveFileKey(0);
        FileKeyTest::FormattedKey(0);
    }
    void TwoKeys() override {
        builder().RemoveFileKey(0);
        FileKeyTest::FormattedKey(0);
        FileKeyTest::FormattedKey(1);
    }
    std::string DeviceName(int key) const override { return std::to_string(key); }
    std::string SerialOf(int key) const override { return "HD000000000" + std::to_string(key + 1); }
    bool Connected(int key) const override {
        return const_cast<FileApiFamily*>(this)->control().CallLog().find(
                   "HSConnectDev(devNo=" + std::to_string(key) + ",") != std::string::npos;
    }
    std::string KeyInfoOf(int key) const override { return KeyFile(1, static_cast<unsigned>(key)); }
    bool RemoveKey(int key) override { return builder().RemoveFileKey(static_cast<unsigned>(key)); }
    // Key numbers are 0 to 3, written plainly.
    std::vector<std::string> NamesItCannotTake() const override { return {"4", "10", "01", "-1", "a", " 1"}; }
    void ExpectNoHandleLeft() override { ExpectDeviceClosed(); }
    std::string CallLog() override { return control().CallLog(); }

    // Key 0 made anew: a key holds no file it was not given.
    void RemoveAllFiles() override {
        builder().RemoveFileKey(0);
        BlankKey();
    }
    bool KeyInfoFile(std::string* content) const override { return keys().ReadFileKeyFile(0, 1, *content); }
    void PutKeyInfoFile(const std::string& content) override { PutFile(1, content); }
    bool PictureFile(int sealId, std::string* content) const override {
        return keys().ReadFileKeyFile(0, static_cast<std::uint32_t>(sealId), *content);
    }
    void PutPictureFile(int sealId, const std::string& content) override {
        PutFile(static_cast<std::uint32_t>(sealId), content);
    }
    std::string Snapshot() const override {
        std::string all;
        for (std::uint32_t n : KeyFileNumbers()) all += std::to_string(n) + ":" + KeyFile(n) + "|";
        return all;
    }

private:
    // A file created, or written over whole where it is there already.
    void PutFile(std::uint32_t file, const std::string& content) {
        ASSERT_TRUE(builder().FileKeyFile(0, file, content) || builder().ReplaceFileKeyFile(0, file, content));
    }
    StoreBuilder& keys() const { return const_cast<FileApiFamily*>(this)->builder(); }
    void TestBody() override {}
};

struct FamilyCase {
    const char* name;
    std::unique_ptr<Family> (*make)();
};

inline void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

inline const FamilyCase kSkfFamily = {"Skf", [] { return std::unique_ptr<Family>(new SkfFamily); }};
inline const FamilyCase kFileApiFamily = {"FileApi", [] { return std::unique_ptr<Family>(new FileApiFamily); }};

inline std::string FamilyCaseName(const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; }

// A suite run over both operators: the family of the parameter started before each test.
class OverFamilies : public ::testing::TestWithParam<FamilyCase> {
protected:
    void SetUp() override {
        family_ = GetParam().make();
        family_->Start();
    }
    void TearDown() override {
        if (family_) family_->Stop();
    }
    Family& family() { return *family_; }

    std::unique_ptr<Family> family_;
};

}  // namespace pj::testing
