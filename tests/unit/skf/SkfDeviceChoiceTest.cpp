// Two keys on one SKF driver: the operator lists both and works on the one chosen by name, on the
// default driver-call path and on the lean one, and never falls back to the other.
#include <cstring>
#include <string>
#include <vector>

#include "GMKeyOperatorFixture.h"
#include "token/DriverCalls.h"
#include "token/KeyRecords.h"

namespace pj::testing {
namespace {

constexpr const char* kFirstSerial = "HT0000000001";
constexpr const char* kSecondSerial = "HT0000000002";
constexpr const char* kKeyInfoFile = "VNFILE01";

class SkfDeviceChoiceTest : public GMKeyOperatorTest, public ::testing::WithParamInterface<token::DriverCalls> {
protected:
    // KEY1 and KEY2, each with application APP1 and a zeroed key information file.
    void TwoKeys() {
        for (const auto& [device, serial] : {std::pair{"KEY1", kFirstSerial}, std::pair{"KEY2", kSecondSerial}}) {
            ASSERT_TRUE(builder().Device(device, serial));
            ASSERT_TRUE(builder().App(device, "APP1", "123456"));
            ASSERT_TRUE(builder().File(device, "APP1", kKeyInfoFile, std::string(1024, '\0')));
        }
    }

    skf::CGMKeyOperator& Operator() {
        if (!op_) op_ = std::make_unique<skf::CGMKeyOperator>(DriverPathForTest().c_str(), GetParam());
        return *op_;
    }

    // One operation as an export runs it: on the lean path the call layer works only inside.
    template <typename Operation>
    auto InCall(Operation operation) {
        token::ExportCallScope scope(&Operator());
        return operation(Operator());
    }

    std::string Serial() {
        char serial[token::kSerialBufferSize] = {};
        if (InCall([&serial](skf::CGMKeyOperator& op) { return op.ReadSerial(serial); }) != token::kOk) return {};
        return serial;
    }

    std::string KeyInfo(const std::string& device) {
        softkey::Bytes data;
        if (builder().store().ReadFileData(device, "APP1", kKeyInfoFile, data) != softkey::store::Status::Ok) return {};
        return std::string(data.begin(), data.end());
    }

    bool Connected(const std::string& device) {
        return control().CallLog().find("SKF_ConnectDev(szName=\"" + device + "\"") != std::string::npos;
    }

    void TearDown() override {
        op_.reset();
        GMKeyOperatorTest::TearDown();
    }

private:
    std::unique_ptr<skf::CGMKeyOperator> op_;
};

TEST_P(SkfDeviceChoiceTest, ListsEveryDeviceWithItsSerial) {
    TwoKeys();
    std::vector<token::KeyDevice> devices;
    // Inside an export the lean path holds one device; the listing still asks the driver.
    const int listed = InCall([&](skf::CGMKeyOperator& op) {
        char serial[token::kSerialBufferSize] = {};
        EXPECT_EQ(token::kOk, op.ReadSerial(serial));
        return op.ListDevices(&devices);
    });
    ASSERT_EQ(token::kOk, listed);
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("KEY1", devices[0].name);
    EXPECT_EQ(kFirstSerial, devices[0].serial);
    EXPECT_EQ("KEY2", devices[1].name);
    EXPECT_EQ(kSecondSerial, devices[1].serial);
    EXPECT_EQ(0u, control().OpenHandleCount()) << control().CallLog();
}

TEST_P(SkfDeviceChoiceTest, WithoutAChoiceTheFirstDeviceIsUsed) {
    TwoKeys();
    EXPECT_EQ("", Operator().ChosenDevice());
    EXPECT_EQ(kFirstSerial, Serial());
    EXPECT_FALSE(Connected("KEY2")) << control().CallLog();
}

TEST_P(SkfDeviceChoiceTest, AChosenDeviceIsReadAndWrittenAlone) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("KEY2"));
    EXPECT_EQ("KEY2", Operator().ChosenDevice());
    control().ClearCallLog();
    EXPECT_EQ(kSecondSerial, Serial());
    char unitId[40] = "UNIT-OF-THE-SECOND";
    EXPECT_EQ(token::kOk, InCall([&unitId](skf::CGMKeyOperator& op) { return op.WriteUnitId(unitId); }));
    char readBack[41] = {};
    EXPECT_EQ(token::kOk, InCall([&readBack](skf::CGMKeyOperator& op) { return op.ReadUnitId(readBack); }));
    EXPECT_STREQ("UNIT-OF-THE-SECOND", readBack);
    EXPECT_NE(std::string::npos, KeyInfo("KEY2").find("UNIT-OF-THE-SECOND"));
    EXPECT_EQ(std::string(1024, '\0'), KeyInfo("KEY1"));
    EXPECT_FALSE(Connected("KEY1")) << control().CallLog();
    EXPECT_EQ(0u, control().OpenHandleCount()) << control().CallLog();
}

TEST_P(SkfDeviceChoiceTest, AChosenDeviceSignsWithItsOwnKey) {
    TwoKeys();
    // Only the second key can sign: a fallback to the first would fail.
    ASSERT_TRUE(builder().Container("KEY2", "APP1", "SIGN", softkey::store::KeyType::Sm2));
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("KEY2"));
    const unsigned char data[] = "data to sign";
    unsigned char signature[token::kRawSignatureCapacity] = {};
    std::uint32_t length = 0;
    EXPECT_TRUE(InCall([&](skf::CGMKeyOperator& op) {
        // The PIN goes only to the key that accepted it: verified on the chosen device first.
        return op.VerifyUserKeyPin("123456") == token::kOk &&
               op.RawSigner()->SignRaw(data, sizeof(data), "123456", op.RawSigner()->PinKeySerial(), signature, &length);
    })) << control().CallLog();
    EXPECT_EQ(128u, length);
    EXPECT_FALSE(Connected("KEY1")) << control().CallLog();
    EXPECT_EQ(0u, control().OpenHandleCount()) << control().CallLog();
}

TEST_P(SkfDeviceChoiceTest, AChosenDeviceThatIsGoneIsNotReplaced) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("KEY2"));
    // Read once, so the lean path remembers the device between exports.
    ASSERT_EQ(kSecondSerial, Serial());
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().RemoveDevice("KEY2"));
    control().ClearCallLog();
    EXPECT_EQ("", Serial());
    EXPECT_NE(token::kOk, InCall([](skf::CGMKeyOperator& op) { return op.IsExist(); }));
    char unitId[40] = "NOT-ON-THE-FIRST";
    EXPECT_NE(token::kOk, InCall([&unitId](skf::CGMKeyOperator& op) { return op.WriteUnitId(unitId); }));
    EXPECT_EQ(std::string(1024, '\0'), KeyInfo("KEY1"));
    EXPECT_FALSE(Connected("KEY1")) << control().CallLog();
    EXPECT_EQ(0u, control().OpenHandleCount()) << control().CallLog();
}

TEST_P(SkfDeviceChoiceTest, TheEmptyNameGoesBackToTheFirstDevice) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("KEY2"));
    ASSERT_EQ(kSecondSerial, Serial());
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(""));
    EXPECT_EQ("", Operator().ChosenDevice());
    EXPECT_EQ(kFirstSerial, Serial());
}

TEST_P(SkfDeviceChoiceTest, NamesItCannotTakeAreRefused) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("KEY2"));
    const std::string tooLong(256, 'K');
    for (const char* name : {static_cast<const char*>(nullptr), "KEY\x01", "\x1f", tooLong.c_str()}) {
        EXPECT_EQ(token::kBadArgument, Operator().ChooseDevice(name)) << (name ? name : "(null)");
        EXPECT_EQ("KEY2", Operator().ChosenDevice());
    }
    // Not while a connection is open: it would be left on the other device.
    ASSERT_EQ(0, Operator().ConnectDev());
    EXPECT_EQ(token::kBadArgument, Operator().ChooseDevice("KEY1"));
    Operator().CloseDevice();
    EXPECT_EQ("KEY2", Operator().ChosenDevice());
    EXPECT_EQ(kSecondSerial, Serial());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, SkfDeviceChoiceTest,
                         ::testing::Values(token::DriverCalls::Default, token::DriverCalls::Lean),
                         [](const ::testing::TestParamInfo<token::DriverCalls>& info) {
                             return info.param == token::DriverCalls::Lean ? "Lean" : "Default";
                         });

}  // namespace
}  // namespace pj::testing
