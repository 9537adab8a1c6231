// The user PIN of a Huada key: tries, lock, bounds, and that no PIN reaches the call log.
#include "HuadaDriverFixture.h"

namespace pj::testing {
namespace {

using namespace softkey::hs;

class Pin : public HuadaDriverTest {
protected:
    void StartWith(std::uint32_t retries) {
        StandardKey(retries);
        dev_ = Connect();
    }
    void TearDown() override {
        if (dev_) hd().HSDisconnectDev(dev_);
        HuadaDriverTest::TearDown();
    }
    HSRESULT Verify(const char* pin) { return hd().HSVerifyUserPin(dev_, pin); }

private:
    HSHANDLE dev_ = nullptr;
};

TEST_F(Pin, AWrongPinCostsATryAndTheRightOneGivesThemBack) {
    StartWith(6);
    EXPECT_EQ(HS_OK, Verify("123456"));
    EXPECT_EQ(HS_ERR_PIN_INCORRECT, Verify("654321"));
    EXPECT_EQ(HS_ERR_PIN_INCORRECT, Verify("12345"));
    EXPECT_EQ(4u, RetriesLeft());
    EXPECT_EQ(HS_OK, Verify("123456"));
    EXPECT_EQ(6u, RetriesLeft());
}

TEST_F(Pin, TheLastTryLocksAndALockedPinRefusesEvenTheRightOne) {
    StartWith(3);
    const HSRESULT expected[] = {HS_ERR_PIN_INCORRECT, HS_ERR_PIN_INCORRECT, HS_ERR_PIN_LOCKED,
                                 HS_ERR_PIN_LOCKED};
    for (HSRESULT rc : expected) EXPECT_EQ(rc, Verify("000000"));
    EXPECT_EQ(HS_ERR_PIN_LOCKED, Verify("123456"));
    EXPECT_EQ(0u, RetriesLeft());

    // Reconnecting changes nothing: the counter is the key's.
    hd().HSDisconnectDev(Connect());
    EXPECT_EQ(HS_ERR_PIN_LOCKED, Verify("123456"));
    ASSERT_TRUE(builder().SetFileKeyRetries(0, 1));
    EXPECT_EQ(HS_OK, Verify("123456")) << "tries given back from outside";
}

TEST_F(Pin, PinsOfNoCharactersOrOverSixtyFourBytesCostNothing) {
    StartWith(6);
    struct Case {
        std::string pin;
        HSRESULT rc;
        std::uint32_t left;
    } cases[] = {
        {"", HS_ERR_PIN_LEN, 6},
        {std::string(65, '1'), HS_ERR_PIN_LEN, 6},
        {std::string(64, '1'), HS_ERR_PIN_INCORRECT, 5},
        {"1234567", HS_ERR_PIN_INCORRECT, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, Verify(c.pin.c_str())) << c.pin.size();
        EXPECT_EQ(c.left, RetriesLeft()) << c.pin.size();
    }
    EXPECT_EQ(HS_ERR_INVALID_PARAM, Verify(nullptr));
    EXPECT_EQ(4u, RetriesLeft());
}

TEST_F(Pin, TheCallLogShowsStarsForEveryPin) {
    StartWith(6);
    hd().ClearCallLog();
    Verify("wrong-7788");
    Verify("123456");
    const std::string log = hd().CallLog();
    EXPECT_NE(std::string::npos, log.find("HSVerifyUserPin(dev=dev")) << log;
    EXPECT_NE(std::string::npos, log.find(", pin=***) = 0x0D000009")) << log;
    EXPECT_NE(std::string::npos, log.find(", pin=***) = 0x00000000")) << log;
    EXPECT_EQ(std::string::npos, log.find("wrong-7788"));
    EXPECT_EQ(std::string::npos, log.find("123456"));
}

}  // namespace
}  // namespace pj::testing
