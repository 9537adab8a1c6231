// Two keys on one SKF driver, what only this family does with a chosen device (the rules both
// families keep are in unit/families/DeviceChoiceTest.cpp): it signs with the chosen device's own
// key, and the choice is not changed while a connection is open.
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

TEST_P(SkfDeviceChoiceTest, TheChoiceIsNotChangedWhileAConnectionIsOpen) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("KEY2"));
    // It would be left on the other device.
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
