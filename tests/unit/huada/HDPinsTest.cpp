// The user PIN of a Huada key read through the operator interface: the driver's answer to a PIN
// tells a wrong PIN from a locked one, never the tries, and the driver has no call to count,
// change or unblock them, so those answer "not told"; nor does the family keep plain pictures.
#include <string>

#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using Kind = token::PinRefusal::Kind;
using token::kOk;

TEST_F(FileKeyTest, TheDriversAnswerReadsAsARefusalOfNoFamily) {
    FormattedKey();
    token::CUsbKeyBase& key = Op();
    EXPECT_EQ(key.LastPinRefusal().kind, Kind::NoAnswer);
    struct Step {
        std::string pin;
        std::uint32_t injected;  // 0: the soft key answers itself
        Kind kind;
        long triesLeft;
    };
    const Step steps[] = {
        {"000000", 0, Kind::Wrong, -1},
        {"123456", 0, Kind::Accepted, -1},
        // Longer than the operator presents: refused before the driver is asked.
        {std::string(token::kRememberedPinCapacity, '1'), 0, Kind::NoAnswer, -1},
        {"123456", 0x0A000001, Kind::Other, -1},
        {"123456", static_cast<std::uint32_t>(kHSPinLocked), Kind::Locked, 0},
        // The six tries of the soft key: the one that uses up the last answers locked.
        {"000000", 0, Kind::Wrong, -1},
        {"000000", 0, Kind::Wrong, -1},
        {"000000", 0, Kind::Wrong, -1},
        {"000000", 0, Kind::Wrong, -1},
        {"000000", 0, Kind::Wrong, -1},
        {"000000", 0, Kind::Locked, 0},
        {"123456", 0, Kind::Locked, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pin + " " + std::to_string(step.injected));
        if (step.injected != 0) {
            ASSERT_EQ(control().FailCall("HSVerifyUserPin", 1, step.injected), 0);
        }
        key.VerifyUserKeyPin(step.pin.c_str());
        const token::PinRefusal refusal = key.LastPinRefusal();
        EXPECT_EQ(refusal.kind, step.kind);
        EXPECT_EQ(refusal.triesLeft, step.triesLeft);
    }
    ExpectDeviceClosed();
}

TEST_F(FileKeyTest, WhatTheDriverHasNoCallForIsNotToldAndTouchesNothing) {
    FormattedKey();
    token::CUsbKeyBase& key = Op();
    control().ClearCallLog();
    EXPECT_FALSE(key.ManagesUserPin());
    token::UserPinTries tries;
    tries.most = 7;
    tries.left = 7;
    EXPECT_EQ(key.ReadUserPinTries(&tries), token::kNotTold);
    EXPECT_EQ(tries.most, 7u);
    EXPECT_EQ(tries.left, 7u);
    EXPECT_EQ(key.ChangeUserPin("123456", "654321"), token::kNotTold);
    EXPECT_EQ(key.UnblockUserPin("123456", "654321"), token::kNotTold);
    token::DeviceTexts texts;
    texts.label = "kept";
    EXPECT_EQ(key.ReadDeviceTexts(&texts), token::kNotTold);
    EXPECT_EQ(texts.label, "kept");
    EXPECT_EQ(key.CertificateContainer(), "");
    EXPECT_FALSE(key.StoresPlainPictures());
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(key.WritePlainPicture(token::kFirstSealId, gif, sizeof(gif)), token::kNotTold);
    // None of them asked the driver, and the PIN is still the one the key was made with.
    EXPECT_TRUE(Calls().empty()) << control().CallLog();
    EXPECT_EQ(key.VerifyUserKeyPin("123456"), kOk);
    EXPECT_NE(token::kNotTold, kOk);
}

TEST_F(FileKeyTest, APictureFileIsMeasuredWithoutAnEntryCountingIt) {
    FormattedKey();
    ASSERT_TRUE(builder().FileKeyFile(0, 102, "left over"));
    token::CUsbKeyBase& key = Op();
    std::uint32_t size = 0;
    EXPECT_EQ(key.ReadPictureFileSize(102, &size), kOk);
    EXPECT_EQ(size, 9u);
    EXPECT_NE(key.ReadPictureFileSize(103, &size), kOk);
    std::uint32_t freeSpace = 0;
    EXPECT_EQ(key.GetFreeSize(&freeSpace), kOk);
    EXPECT_GT(freeSpace, 0u);
    ExpectDeviceClosed();
}

}  // namespace
}  // namespace pj::huada::testing
