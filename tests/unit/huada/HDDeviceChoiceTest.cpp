// Two Huada keys on one driver: the operator lists both key numbers and works on the one
// chosen, on the default driver-call path and on the lean one, and never falls back to key 0.
#include <string>
#include <vector>

#include "HDKeyFixture.h"
#include "token/DriverCalls.h"

namespace pj::huada::testing {
namespace {

constexpr const char* kFirstSerial = "HD0000000001";
constexpr const char* kSecondSerial = "HD0000000002";

class HDDeviceChoiceTest : public FileKeyTest, public ::testing::WithParamInterface<token::DriverCalls> {
protected:
    // Keys 0 and 1, both formatted.
    void TwoKeys() {
        FormattedKey(0);
        FormattedKey(1);
    }

    CHDKeyOperator& Operator() {
        if (!op_) op_ = std::make_unique<CHDKeyOperator>(GetParam());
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
        if (InCall([&serial](CHDKeyOperator& op) { return op.ReadSerial(serial); }) != token::kOk) return {};
        return serial;
    }

    bool Connected(int number) {
        return control().CallLog().find("HSConnectDev(devNo=" + std::to_string(number) + ",") != std::string::npos;
    }

    void TearDown() override {
        op_.reset();
        FileKeyTest::TearDown();
    }

private:
    std::unique_ptr<CHDKeyOperator> op_;
};

TEST_P(HDDeviceChoiceTest, ListsEveryKeyNumberThatAnswers) {
    TwoKeys();
    std::vector<token::KeyDevice> devices;
    // Inside an export the lean path holds key 0's connection; the listing makes its own.
    const int listed = InCall([&](CHDKeyOperator& op) {
        char serial[token::kSerialBufferSize] = {};
        EXPECT_EQ(token::kOk, op.ReadSerial(serial));
        return op.ListDevices(&devices);
    });
    ASSERT_EQ(token::kOk, listed);
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("0", devices[0].name);
    EXPECT_EQ(kFirstSerial, devices[0].serial);
    EXPECT_EQ("1", devices[1].name);
    EXPECT_EQ(kSecondSerial, devices[1].serial);
    ExpectDeviceClosed();
}

TEST_P(HDDeviceChoiceTest, WithoutAChoiceKeyZeroIsUsed) {
    TwoKeys();
    EXPECT_EQ("", Operator().ChosenDevice());
    EXPECT_EQ(kFirstSerial, Serial());
    EXPECT_FALSE(Connected(1)) << control().CallLog();
}

TEST_P(HDDeviceChoiceTest, AChosenKeyIsReadAndWrittenAlone) {
    TwoKeys();
    const std::string firstBefore = KeyFile(1, 0);
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("1"));
    EXPECT_EQ("1", Operator().ChosenDevice());
    control().ClearCallLog();
    EXPECT_EQ(kSecondSerial, Serial());
    char unitId[40] = "UNIT-OF-THE-SECOND";
    EXPECT_EQ(token::kOk, InCall([&unitId](CHDKeyOperator& op) { return op.WriteUnitId(unitId); }));
    char readBack[41] = {};
    EXPECT_EQ(token::kOk, InCall([&readBack](CHDKeyOperator& op) { return op.ReadUnitId(readBack); }));
    EXPECT_STREQ("UNIT-OF-THE-SECOND", readBack);
    EXPECT_NE(std::string::npos, KeyFile(1, 1).find("UNIT-OF-THE-SECOND"));
    EXPECT_EQ(firstBefore, KeyFile(1, 0));
    // The user-mode search reads the chosen key too.
    EXPECT_TRUE(InCall([](CHDKeyOperator& op) { return op.IsUserExist(0); }));
    EXPECT_FALSE(Connected(0)) << control().CallLog();
    ExpectDeviceClosed();
}

TEST_P(HDDeviceChoiceTest, AChosenKeyThatIsGoneIsNotReplaced) {
    TwoKeys();
    const std::string firstBefore = KeyFile(1, 0);
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("1"));
    ASSERT_EQ(kSecondSerial, Serial());
    ASSERT_TRUE(builder().RemoveFileKey(1));
    control().ClearCallLog();
    EXPECT_EQ("", Serial());
    EXPECT_NE(token::kOk, InCall([](CHDKeyOperator& op) { return op.IsExist(); }));
    char unitId[40] = "NOT-ON-KEY-ZERO";
    EXPECT_NE(token::kOk, InCall([&unitId](CHDKeyOperator& op) { return op.WriteUnitId(unitId); }));
    EXPECT_EQ(firstBefore, KeyFile(1, 0));
    EXPECT_FALSE(Connected(0)) << control().CallLog();
    ExpectDeviceClosed();
}

TEST_P(HDDeviceChoiceTest, TheEmptyNameGoesBackToKeyZero) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("1"));
    ASSERT_EQ(kSecondSerial, Serial());
    ASSERT_EQ(token::kOk, Operator().ChooseDevice(""));
    EXPECT_EQ("", Operator().ChosenDevice());
    EXPECT_EQ(kFirstSerial, Serial());
}

TEST_P(HDDeviceChoiceTest, NamesItCannotTakeAreRefused) {
    TwoKeys();
    ASSERT_EQ(token::kOk, Operator().ChooseDevice("1"));
    for (const char* name : {static_cast<const char*>(nullptr), "4", "10", "01", "-1", "a", " 1"}) {
        EXPECT_EQ(token::kBadArgument, Operator().ChooseDevice(name)) << (name ? name : "(null)");
        EXPECT_EQ("1", Operator().ChosenDevice());
    }
    EXPECT_EQ(kSecondSerial, Serial());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HDDeviceChoiceTest,
                         ::testing::Values(token::DriverCalls::Default, token::DriverCalls::Lean),
                         [](const ::testing::TestParamInfo<token::DriverCalls>& info) {
                             return info.param == token::DriverCalls::Lean ? "Lean" : "Default";
                         });

}  // namespace
}  // namespace pj::huada::testing
