// The seal validity check on Huada keys, against a clock the test sets: with and without time
// control, the dates normalised before they are compared, and the failures to read them.
#include <cstring>
#include <string>
#include <vector>

#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kOk;
using token::kTokenStepFailed;

// Today for every case: 2026-06-15, mid-morning.
platform::LocalTime Today() { return platform::LocalTime{2026, 6, 15, 10, 30, 0}; }

class Validity : public FileKeyTest {
protected:
    // A key whose entry of sealId holds the dates, with time control on or off.
    void KeyWithDates(bool timeControl, const char* lastTime, const char* sealTime, int sealId = 101) {
        token::KeyInfoImage image{};
        image[token::kTimeControlFlagAt] = timeControl ? 'Y' : 0;
        const std::size_t entry = token::SealEntryOffset(sealId);
        // Only what lies inside the file: the last entries reach past its end.
        auto put = [&image](std::size_t at, const char* text, std::size_t width) {
            for (std::size_t i = 0; i < strnlen(text, width) && at + i < image.size(); ++i) image[at + i] = text[i];
        };
        put(entry + token::kEntryInUseAt, "Y", 1);
        put(entry + token::kEntryLastTimeAt, lastTime, token::kLastTimeWidth);
        put(entry + token::kEntrySealTimeAt, sealTime, token::kSealTimeWidth);
        builder().RemoveFileKey(0);
        KeyWithImage(image);
    }
    int Check(int sealId = 101) {
        Op().SetClock(Today);
        return Op().CheckSealValidity(sealId);
    }
};

struct DateCase {
    const char* what;
    bool timeControl;
    const char* lastTime;
    const char* sealTime;
    int result;
    const char* text;  // the line written, or null for none
};

TEST_F(Validity, ResultsByTheDates) {
    const DateCase cases[] = {
        // without time control: only the expiry date counts
        {"expires later this year", false, "", "2026-12-31 23:59:59", kOk, nullptr},
        {"expires tomorrow", false, "", "2026-06-16", kOk, nullptr},
        {"expires today", false, "", "2026-06-15 23:00:00", token::kSealDateExpired,
         "ReadSealData 签章到期时间比当前时间小"},
        {"expired yesterday", false, "", "2026-06-14", token::kSealDateExpired, "ReadSealData 签章到期时间比当前时间小"},
        {"expired on a one-digit day with a time after it", false, "", "2026-6-5 10:00:00", token::kSealDateExpired,
         "ReadSealData 签章到期时间比当前时间小"},
        {"expires next year, one-digit month and day", false, "", "2027-1-5", kOk, nullptr},
        {"no expiry date", false, "", "", token::kSealDateExpired, "ReadSealData 签章到期时间比当前时间小"},
        {"the last use does not count", false, "2030-01-01", "2026-12-31", kOk, nullptr},
        // with time control
        {"never used, expires later", true, "", "2026-12-31 00:00:00", token::kSealValidUnderTimeControl, nullptr},
        {"used before today, expires later", true, "2026-06-01", "2026-12-31", token::kSealValidUnderTimeControl,
         nullptr},
        {"used today", true, "2026-06-15", "2026-12-31", token::kSealValidUnderTimeControl, nullptr},
        {"last use equals expiry once normalised", true, "2026-3-9", "2026-03-09 10:00:00", token::kSealDateExpired,
         "最后一次盖章时间比签章到期时间大"},
        {"last use after expiry", true, "2026-12-31", "2026-07-01", token::kSealDateExpired,
         "最后一次盖章时间比签章到期时间大"},
        {"expires today", true, "2026-01-01", "2026-06-15", token::kSealExpiredUnderTimeControl,
         "ReadSealData 签章到期时间比当前时间小"},
        {"expired", true, "2026-01-01", "2026-6-1", token::kSealExpiredUnderTimeControl,
         "ReadSealData 签章到期时间比当前时间小"},
        {"used after today: the clock is behind", true, "2026-06-20", "2026-12-31", token::kSealLastUseAfterToday,
         "ReadSealData 您的系统时间设置有问题"},
        {"a text that is not a date compares as it is", true, "", "2026/1/5", token::kSealValidUnderTimeControl,
         nullptr},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.timeControl ? " (time control)" : ""));
        KeyWithDates(c.timeControl, c.lastTime, c.sealTime);
        Op();
        const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
        pj::testing::TraceCapture traces(folder + "/debug.log");
        EXPECT_EQ(Check(), c.result);
        pj::testing::ExpectTraceLines(traces, c.text != nullptr ? std::vector<std::string>{c.text}
                                                                : std::vector<std::string>{});
        ExpectDeviceClosed();
    }
}

TEST_F(Validity, AFullSealTimeWithoutTerminatorIsReadWithinItsField) {
    KeyWithDates(true, "2026-6-1xy", "2026-12-31 10:00:00.99");  // both fields full
    EXPECT_EQ(Check(), token::kSealValidUnderTimeControl);
    KeyWithDates(false, "", "2026-6-1 10:00:00.999");
    EXPECT_EQ(Check(), token::kSealDateExpired);
}

TEST_F(Validity, TheLastTwoSlotsStayInsideTheFile) {
    // Seal 109's last time is cut after 8 bytes and its seal time lies beyond the file: under
    // time control they read as "2026-06-" and nothing, so the last use is not before expiry.
    KeyWithDates(true, "2026-06-01", "", 109);
    EXPECT_EQ(Check(109), token::kSealDateExpired);
    EXPECT_EQ(Check(110), token::kSealDateExpired);  // both empty
    // Without time control the seal time is read as a field, which lies beyond the file.
    KeyWithDates(false, "", "", 108);
    EXPECT_EQ(Check(109), kTokenStepFailed);
    EXPECT_EQ(Check(110), kTokenStepFailed);
    ExpectDeviceClosed();
}

TEST_F(Validity, DatesThatCannotBeReadFailWithTwo) {
    EXPECT_EQ(Check(), kTokenStepFailed);  // no key
    BlankKey();
    EXPECT_EQ(Check(), kTokenStepFailed);  // no key information file
    KeyWithDates(true, "", "2026-12-31");
    EXPECT_EQ(Check(111), kTokenStepFailed);
    EXPECT_EQ(Check(100), kTokenStepFailed);

    struct Case {
        bool timeControl;
        unsigned failedRead;  // which HSReadFile of the check fails
        const char* text;
    } cases[] = {
        {true, 2, "ReadSealData 读取时间失败"},       // the time-control flag
        {true, 4, "ReadSealData 读取时间失败"},       // the whole file of the timed check
        {false, 2, "ReadSealData 读取时间失败"},      // the time-control flag
        {false, 4, "ReadSealData 读签章到期时间失败"},  // the seal time of the plain check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failedRead) + (c.timeControl ? " timed" : " plain"));
        KeyWithDates(c.timeControl, "", "2026-12-31");
        Op();
        ASSERT_EQ(control().FailCall("HSReadFile", c.failedRead, softkey::hs::HS_ERR_UNKNOWN), 0);
        const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
        pj::testing::TraceCapture traces(folder + "/debug.log");
        EXPECT_EQ(Check(), kTokenStepFailed);
        pj::testing::ExpectTraceLines(traces, {"ReadContent 设备读取失败", c.text});
        ExpectDeviceClosed();
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
    }
}

}  // namespace
}  // namespace pj::huada::testing
