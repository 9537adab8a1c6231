// Two keys on one driver of each family: the operator lists both and works on the one chosen by
// name (an SKF device's name, a file-API key's number), on the default driver-call path and on
// the lean one, and never falls back to the other. An SKF operator also signs with the chosen
// device's own key, and keeps its choice while a connection is open.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "token/DriverCalls.h"
#include "token/KeyRecords.h"
#include "token/RawSigner.h"
#include "unit/families/Families.h"

namespace pj::testing {
namespace {

using ChoiceCase = std::tuple<FamilyCase, token::DriverCalls>;

class DeviceChoice : public ::testing::TestWithParam<ChoiceCase> {
protected:
    void SetUp() override {
        family_ = std::get<0>(GetParam()).make();
        family_->Start();
        family_->TwoKeys();
    }
    void TearDown() override {
        op_.reset();
        if (family_) family_->Stop();
    }
    Family& family() { return *family_; }

    token::CUsbKeyBase& Operator() {
        if (!op_) op_ = family().NewOperator(std::get<1>(GetParam()));
        return *op_;
    }

    // One operation as an export runs it: the lean path keeps its connection only inside.
    template <typename Operation>
    auto InCall(Operation operation) {
        token::ExportCallScope scope(&Operator());
        return operation(Operator());
    }

    std::string Serial() {
        char serial[token::kSerialBufferSize] = {};
        if (InCall([&serial](token::CUsbKeyBase& op) { return op.ReadSerial(serial); }) != token::kOk) return {};
        return serial;
    }

    std::unique_ptr<Family> family_;
    std::unique_ptr<token::CUsbKeyBase> op_;
};

TEST_P(DeviceChoice, ListsEveryDeviceWithItsSerial) {
    std::vector<token::KeyDevice> devices;
    // Inside an export the lean path holds the first device; the listing still asks the driver.
    const int listed = InCall([&](token::CUsbKeyBase& op) {
        char serial[token::kSerialBufferSize] = {};
        EXPECT_EQ(token::kOk, op.ReadSerial(serial));
        return op.ListDevices(&devices);
    });
    ASSERT_EQ(token::kOk, listed);
    ASSERT_EQ(2u, devices.size());
    for (int key : {0, 1}) {
        EXPECT_EQ(family().DeviceName(key), devices[key].name);
        EXPECT_EQ(family().SerialOf(key), devices[key].serial);
    }
    family().ExpectNoHandleLeft();
}

TEST_P(DeviceChoice, WithoutAChoiceTheFirstDeviceIsUsed) {
    EXPECT_EQ("", Operator().ChosenDevice());
    EXPECT_EQ(family().SerialOf(0), Serial());
    EXPECT_FALSE(family().Connected(1)) << family().CallLog();
}

TEST_P(DeviceChoice, AChosenDeviceIsReadAndWrittenAlone) {
    const std::string firstBefore = family().KeyInfoOf(0);
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(family().DeviceName(1).c_str()));
    EXPECT_EQ(family().DeviceName(1), Operator().ChosenDevice());
    family().ClearCallLog();
    EXPECT_EQ(family().SerialOf(1), Serial());
    char unitId[40] = "UNIT-OF-THE-SECOND";
    EXPECT_EQ(token::kOk, InCall([&unitId](token::CUsbKeyBase& op) { return op.WriteUnitId(unitId); }));
    char readBack[41] = {};
    EXPECT_EQ(token::kOk, InCall([&readBack](token::CUsbKeyBase& op) { return op.ReadUnitId(readBack); }));
    EXPECT_STREQ("UNIT-OF-THE-SECOND", readBack);
    EXPECT_NE(std::string::npos, family().KeyInfoOf(1).find("UNIT-OF-THE-SECOND"));
    EXPECT_EQ(firstBefore, family().KeyInfoOf(0));
    EXPECT_EQ(std::string(1024, '\0'), family().KeyInfoOf(0));
    // The user-mode search reads the chosen key too.
    EXPECT_TRUE(InCall([](token::CUsbKeyBase& op) { return op.IsUserExist(0); }));
    EXPECT_FALSE(family().Connected(0)) << family().CallLog();
    family().ExpectNoHandleLeft();
}

TEST_P(DeviceChoice, AChosenDeviceThatIsGoneIsNotReplaced) {
    const std::string firstBefore = family().KeyInfoOf(0);
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(family().DeviceName(1).c_str()));
    // Read once, so the lean path remembers the device between exports.
    ASSERT_EQ(family().SerialOf(1), Serial());
    ASSERT_TRUE(family().RemoveKey(1));
    family().ClearCallLog();
    EXPECT_EQ("", Serial());
    EXPECT_NE(token::kOk, InCall([](token::CUsbKeyBase& op) { return op.IsExist(); }));
    char unitId[40] = "NOT-ON-THE-FIRST";
    EXPECT_NE(token::kOk, InCall([&unitId](token::CUsbKeyBase& op) { return op.WriteUnitId(unitId); }));
    EXPECT_EQ(firstBefore, family().KeyInfoOf(0));
    EXPECT_EQ(std::string(1024, '\0'), family().KeyInfoOf(0));
    EXPECT_FALSE(family().Connected(0)) << family().CallLog();
    family().ExpectNoHandleLeft();
}

TEST_P(DeviceChoice, TheEmptyNameGoesBackToTheFirstDevice) {
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(family().DeviceName(1).c_str()));
    ASSERT_EQ(family().SerialOf(1), Serial());
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(""));
    EXPECT_EQ("", Operator().ChosenDevice());
    EXPECT_EQ(family().SerialOf(0), Serial());
}

TEST_P(DeviceChoice, NamesItCannotTakeAreRefused) {
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(family().DeviceName(1).c_str()));
    EXPECT_EQ(token::kBadArgument, Operator().ChooseDevice(nullptr)) << "(null)";
    EXPECT_EQ(family().DeviceName(1), Operator().ChosenDevice());
    for (const std::string& name : family().NamesItCannotTake()) {
        EXPECT_EQ(token::kBadArgument, Operator().ChooseDevice(name.c_str())) << name;
        EXPECT_EQ(family().DeviceName(1), Operator().ChosenDevice());
    }
    EXPECT_EQ(family().SerialOf(1), Serial());
}

// What only an SKF operator does with a chosen device.
class SkfDeviceChoice : public DeviceChoice {
protected:
    skf::CGMKeyOperator& Skf() { return static_cast<skf::CGMKeyOperator&>(Operator()); }
};

TEST_P(SkfDeviceChoice, AChosenDeviceSignsWithItsOwnKey) {
    // Only the second key can sign: a fallback to the first would fail.
    ASSERT_TRUE(static_cast<SkfFamily&>(family()).AddSigningContainer(1));
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(family().DeviceName(1).c_str()));
    const unsigned char data[] = "data to sign";
    unsigned char signature[token::kRawSignatureCapacity] = {};
    std::uint32_t length = 0;
    EXPECT_TRUE(InCall([&](token::CUsbKeyBase& op) {
        // The PIN goes only to the key that accepted it: verified on the chosen device first.
        return op.VerifyUserKeyPin("123456") == token::kOk &&
               op.RawSigner()->SignRaw(data, sizeof(data), "123456", op.RawSigner()->PinKeySerial(), signature, &length);
    })) << family().CallLog();
    EXPECT_EQ(128u, length);
    EXPECT_FALSE(family().Connected(0)) << family().CallLog();
    family().ExpectNoHandleLeft();
}

TEST_P(SkfDeviceChoice, TheChoiceIsNotChangedWhileAConnectionIsOpen) {
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(family().DeviceName(1).c_str()));
    // It would be left on the other device.
    ASSERT_EQ(0, Skf().ConnectDev());
    EXPECT_EQ(token::kBadArgument, Operator().ChooseDevice(family().DeviceName(0).c_str()));
    Skf().CloseDevice();
    EXPECT_EQ(family().DeviceName(1), Operator().ChosenDevice());
    EXPECT_EQ(family().SerialOf(1), Serial());
}

std::string ChoiceCaseName(const ::testing::TestParamInfo<ChoiceCase>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == token::DriverCalls::Lean ? "Lean" : "Default");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, SkfDeviceChoice,
                         ::testing::Combine(::testing::Values(kSkfFamily),
                                            ::testing::Values(token::DriverCalls::Default, token::DriverCalls::Lean)),
                         ChoiceCaseName);

INSTANTIATE_TEST_SUITE_P(BothPaths, DeviceChoice,
                         ::testing::Combine(::testing::Values(kSkfFamily, kFileApiFamily),
                                            ::testing::Values(token::DriverCalls::Default, token::DriverCalls::Lean)),
                         ChoiceCaseName);

}  // namespace
}  // namespace pj::testing
