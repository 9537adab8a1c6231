// PINs through the driver: retry counting, locking, and login state per application handle.
#include <filesystem>

#include "DriverFixture.h"
#include "store/Files.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

using Pins = DriverTest;

TEST_F(Pins, WrongPinsCountDownAndTheLastOneLocks) {
    StandardKey(3);
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    // The order matters, as each step works on the count left by the one before. With 3 tries the
    // counts run 2, 1, 0, and the wrong PIN that uses up the last try is already answered as
    // locked, not as incorrect.
    struct Step {
        const char* pin;
        ULONG rc, retry;
    } steps[] = {
        {"000000", SAR_PIN_INCORRECT, 2},
        {"111111", SAR_PIN_INCORRECT, 1},
        {"222222", SAR_PIN_LOCKED, 0},
        {"123456", SAR_PIN_LOCKED, 0},  // locked: the right PIN no longer helps
        {"000000", SAR_PIN_LOCKED, 0},
    };
    for (const Step& s : steps) {
        ULONG retry = 99;
        EXPECT_EQ(s.rc, VerifyUser(app, s.pin, &retry)) << s.pin;
        EXPECT_EQ(s.retry, retry) << s.pin;
    }
    skf().SKF_DisConnectDev(dev);

    // The record is read straight from the store after disconnecting, without going through the
    // driver.
    softkey::store::AppRecord rec;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadApp("KEY1", "APP1", rec));
    EXPECT_EQ(0u, rec.user.retriesLeft) << "the lock is on the key, not in the driver";
}

TEST_F(Pins, RightPinResetsTheCounterAndTheCountSurvivesReconnecting) {
    StandardKey(6);
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ULONG retry = 0;
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "999999", &retry));
    EXPECT_EQ(5u, retry);
    skf().SKF_DisConnectDev(dev);

    // A counter kept with the connection would start again at 6 and report 5 here; the expected 4
    // shows that it continues from the stored value.
    dev = Connect();
    app = Open(dev);
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "999999", &retry));
    EXPECT_EQ(4u, retry);
    EXPECT_EQ(SAR_OK, VerifyUser(app, "123456", &retry));
    EXPECT_EQ(6u, retry);
    // One wrong try after the right PIN gives 5, so the 6 reported above was really stored and not
    // just returned.
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "999999", &retry));
    EXPECT_EQ(5u, retry);
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Pins, AdministratorAndUserPinsAreSeparate) {
    StandardKey(3);
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ULONG retry = 0;
    // The right user PIN is wrong for the administrator and costs the administrator's counter one
    // try, 6 to 5. The user's counter is untouched: its first wrong try below goes from 3 to 2.
    EXPECT_EQ(SAR_PIN_INCORRECT, skf().SKF_VerifyPIN(app, ADMIN_TYPE, Text("123456"), &retry));
    EXPECT_EQ(5u, retry) << "the administrator PIN has its own default of 6 tries";
    EXPECT_EQ(SAR_OK, skf().SKF_VerifyPIN(app, ADMIN_TYPE, Text("admin88"), &retry));
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "admin88", &retry));
    EXPECT_EQ(2u, retry);
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Pins, MalformedRequestsCostNoTry) {
    StandardKey(3);
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ULONG retry = 0;
    // An unknown PIN type, an empty PIN and one of 65 characters are rejected before any
    // comparison is counted. The wrong PIN that follows leaves 2 of 3 tries, which shows that the
    // three requests before it cost none.
    EXPECT_EQ(SAR_USER_TYPE_INVALID, skf().SKF_VerifyPIN(app, 2, Text("123456"), &retry));
    EXPECT_EQ(SAR_PIN_LEN_RANGE, VerifyUser(app, "", &retry));
    EXPECT_EQ(SAR_PIN_LEN_RANGE, VerifyUser(app, std::string(65, '1').c_str(), &retry));
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "000000", &retry));
    EXPECT_EQ(2u, retry);
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Pins, LoginBelongsToTheHandleAndEndsWithItOrAFailedTry) {
    StandardKey();
    // This file needs the user login to be read, so reading it tells whether a handle is logged
    // in.
    ASSERT_TRUE(builder().File("KEY1", "APP1", "U", "u", 0, 0x10));
    DEVHANDLE dev = Connect();
    HAPPLICATION a = Open(dev);
    HAPPLICATION b = Open(dev);
    ULONG len = 1;
    BYTE byte = 0;
    // The length is set back to 1 for every call because the driver also writes its result there,
    // and a changed value would alter the capacity of the next read.
    auto read = [&](HAPPLICATION app) { return skf().SKF_ReadFile(app, Text("U"), 0, 1, &byte, &(len = 1)); };

    ASSERT_EQ(SAR_OK, VerifyUser(a, "123456"));
    EXPECT_EQ(SAR_OK, read(a));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, read(b)) << "another handle of the same application is not logged in";

    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(a, "000000"));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, read(a)) << "a failed try ends the login";

    // The second handle is logged in just before disconnecting, so there is a live login to lose.
    // Afterwards a new application handle is opened on the new connection.
    ASSERT_EQ(SAR_OK, VerifyUser(b, "123456"));
    ASSERT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev));
    dev = Connect();
    HAPPLICATION c = Open(dev);
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, read(c)) << "disconnecting forgets the login";
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Pins, NoPinIsWrittenToTheStoreInClear) {
    StandardKey();
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    HAPPLICATION created = nullptr;
    // One application comes from the store builder and this one from the driver, so PINs stored by
    // both ways of creating are covered. A wrong and a right attempt follow, in case an attempt
    // itself leaves a trace.
    ASSERT_EQ(SAR_OK, skf().SKF_CreateApplication(dev, Text("APP2"), Text("adm!n-741"), 3, Text("us3r-852"), 3,
                                                  0xFF, &created));
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "wrong-963"));
    EXPECT_EQ(SAR_OK, VerifyUser(app, "123456"));
    skf().SKF_DisConnectDev(dev);
    // The scan runs after disconnecting, so it also covers anything written while closing. It
    // searches the raw bytes of every regular file below the root.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
        if (!entry.is_regular_file()) continue;
        std::string content;
        ASSERT_TRUE(softkey::store::ReadWhole(entry.path(), content));
        for (const char* pin : {"123456", "admin88", "adm!n-741", "us3r-852", "wrong-963"}) {
            EXPECT_EQ(std::string::npos, content.find(pin)) << pin << " in " << entry.path();
        }
    }
}

}  // namespace
}  // namespace pj::testing
