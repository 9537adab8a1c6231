// The lines GetSealInfo writes, byte for byte: the debug output (read back from the file
// PJ_DEBUG_OUTPUT names) and the log sink (the companion stand-in, writing to REVUZ_LOG_FILE).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "diag/Trace.h"
#include "platform/Platform.h"
#include "SealFixture.h"

namespace pj::seal {
namespace {

using Lines = std::vector<std::string>;
using pj::testing::MakeGif;

struct SealInfoTraces : SealKeyFixture {
    std::unique_ptr<pj::testing::TraceCapture> traces;
    std::string sinkFile;
    Bytes picture = MakeGif(100, 100);
    std::string platformName = token::TestPlatform();

    void SetUp() override {
        SealKeyFixture::SetUp();
        // The 96 given here decides the measured size in the expected lines: 100 pixels at 96 to
        // the inch, with 2540 hundredths of a millimetre to the inch, make 100 * 2540 / 96 =
        // 2645.833333 both ways.
        pj::testing::SetEnvironment("PJ_SCREEN", "800x600@96");
        sinkFile = scratch + "/sink.log";
        pj::testing::SetEnvironment("REVUZ_LOG_FILE", sinkFile.c_str());
        PutSeal(1, "One", picture);
        CountSeals();
        traces = std::make_unique<pj::testing::TraceCapture>(scratch + "/debug.log");
        // Whatever PutSeal and CountSeals sent to the sink is dropped here. The result is ignored,
        // so a file that was never written is no error.
        std::remove(sinkFile.c_str());
    }
    void TearDown() override {
        // Needed where a test runs SetUp a second time: the assignment there builds the new
        // capture before it lets go of the old one, so without this reset two captures would be
        // alive on the same debug file.
        traces.reset();
        pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
        SealKeyFixture::TearDown();
    }
    // Splits the sink file at each newline. Text after the last newline is not returned, so a line
    // counts only once it has been ended.
    Lines SinkLines() const {
        const Bytes bytes = ReadFileBytes(sinkFile);
        Lines lines;
        std::string line;
        for (unsigned char c : bytes) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        return lines;
    }
    // The lines from the size query to the measurement, the same for every kind.
    Lines ReadAndMeasure() const {
        const std::string length = std::to_string(picture.size());
        return {
            "CUsbKeyFactory::GetSealInfo-------------4",
            "CUsbKeyFactory::GetSealInfo-------------5",
            "CUsbKeyFactory::GetSealInfo-------------6",
            "101 0 One",
            "CUsbKeyFactory::GetSealInfo-------------7",
            "CUsbKeyFactory::GetSealInfo-------------::7.0::20480",
            "CUsbKeyFactory::GetSealInfo-------------8",
            scratch + "/pic.dat",
            "CUsbKeyFactory::GetSealInfo--------------::2645.833333::2645.833333",
            "CUsbKeyFactory::GetSealInfo-------------9",
        };
    }
};

// Takes head by value, so the caller's list stays unchanged and can be joined again, as the SKF
// test does with its head.
Lines Join(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The session keeps the kind the fixture gave it. A record buffer is passed, yet the trace ends at
// 9.1: the 9.2 line with the record's values and the 9.3 line of the copy belong to the SKF
// application kind.
TEST_F(SealInfoTraces, OnAHaiTaiSessionTheRecordIsBuiltWithoutItsOwnTraces) {
    unsigned char record[220];
    std::int32_t length = 0;
    ASSERT_TRUE(Info(1, 0, record, &length));
    EXPECT_EQ(traces->Lines(), Join(Join({"CUsbKeyFactory::GetSealInfo---------------1.2", platformName}, ReadAndMeasure()),
                                    {"CUsbKeyFactory::GetSealInfo-------------9.1"}));
}

TEST_F(SealInfoTraces, OnAnSkfAppSessionTheRecordAndItsCopyAreTraced) {
    session.providerKind = token::kSkfApp;
    const std::string length = std::to_string(picture.size());
    // The 9.2 line shows the measured 2645.833333 as 2645, cut and not rounded, and ends with 220,
    // the size of the record buffers used in these tests.
    const Lines built = {
        "CUsbKeyFactory::GetSealInfo-------------9.1",
        "CUsbKeyFactory::GetSealInfo--------------9.2::7 4 ABC::" + length + "::2645::2645::One::ABC::" + length + "::220",
    };
    const Lines head = Join({"CUsbKeyFactory::GetSealInfo---------------1.2", platformName}, ReadAndMeasure());

    std::int32_t size = 0;
    // With a null record the call still reads and measures the picture and writes 9.1 and 9.2.
    // Only the 9.3 line is missing, as there is no buffer to copy to.
    ASSERT_TRUE(Info(1, 0, nullptr, &size));
    EXPECT_EQ(traces->Lines(), Join(head, built));

    traces->Clear();
    unsigned char record[220];
    ASSERT_TRUE(Info(1, 0, record, &size));
    EXPECT_EQ(traces->Lines(), Join(Join(head, built), {"CUsbKeyFactory::GetSealInfo-------------9.3"}));
}

TEST_F(SealInfoTraces, OtherKindsTakeTheProviderKeyLineAndThePictureOutputWritesNoMore) {
    for (std::int32_t kind : {token::kHuada, token::kUnmatched}) {
        SCOPED_TRACE(kind);
        session.providerKind = kind;
        traces->Clear();
        std::int32_t size = 0;
        ASSERT_TRUE(Info(1, 1, nullptr, &size));
        EXPECT_EQ(traces->Lines(), Join({"CUsbKeyFactory::GetSealInfo---------------1.3", platformName}, ReadAndMeasure()));
    }
}

TEST_F(SealInfoTraces, EachFailureEndsAtItsOwnLine) {
    const struct {
        const char* what;
        int sealNumber;
        int outputKind;
        std::function<void(SealInfoTraces&)> arrange;
        std::string lastLine;
    } cases[] = {
        {"stored count 0", 1, 0, [](SealInfoTraces& t) { t.registry->SetStoredSealCount(0); }, ""},
        {"key information unreadable", 1, 0, [](SealInfoTraces& t) { t.key->keyInfoResult = token::kTokenStepFailed; },
         "CUsbKeyFactory::GetSealInfo---------------1.2"},
        {"platform refused", 1, 0, [](SealInfoTraces& t) { t.IssueTo("nowhere"); }, "nowhere"},
        {"slot not in use", 2, 0, [](SealInfoTraces&) {}, "CUsbKeyFactory::GetSealInfo-------------4"},
        {"size query fails", 1, 0, [](SealInfoTraces& t) { t.key->sealSizeResult = token::kTokenStepFailed; },
         "101 0 One"},
        {"read fails", 1, 0, [](SealInfoTraces& t) { t.key->sealReadResult = token::kTokenStepFailed; },
         "CUsbKeyFactory::GetSealInfo-------------::7.0::20480"},
        {"unknown output kind", 1, 5, [](SealInfoTraces&) {}, "CUsbKeyFactory::GetSealInfo-------------9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already run SetUp once, so the teardown comes first. The fixture of the
        // last case stays up for GoogleTest's own TearDown.
        TearDown();  // a fresh key and capture for each case
        SetUp();
        c.arrange(*this);
        std::int32_t size = 0;
        EXPECT_FALSE(Info(c.sealNumber, c.outputKind, nullptr, &size));
        const Lines lines = traces->Lines();
        if (c.lastLine.empty()) {
            EXPECT_TRUE(lines.empty());
            diag::Trace("still listening");  // the capture itself works
            EXPECT_EQ(traces->Lines(), Lines{"still listening"});
        } else {
            // Must be an ASSERT, since back() on an empty vector is undefined. It leaves the whole
            // test, so the cases after it are not run.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.lastLine);
        }
    }
}

struct SinkCase {
    std::int32_t kind;
    std::string platformLine;  // the fourth sink line
};

TEST_F(SealInfoTraces, TheLogSinkSeesThePlatformCheck) {
    if (platform::LoadLibraryByName("REVuz.dll") == nullptr) GTEST_SKIP() << "no log sink stand-in in this build";
    const std::string self = "CUsbKeyFactory::_GetSealInfo";
    const std::string size = std::to_string(platformName.size());
    // The SKF application kind adds the length of the platform name to its line, while the other
    // two kinds show the name alone.
    for (const SinkCase& c : {SinkCase{token::kSkfApp, self + "---------2.1::" + platformName + "::" + size},
                              SinkCase{token::kHaiTai, self + "---------2.1::" + platformName},
                              SinkCase{token::kHuada, self + "---------2.1::" + platformName}}) {
        SCOPED_TRACE(c.kind);
        session.providerKind = c.kind;
        std::remove(sinkFile.c_str());
        std::int32_t length = 0;
        ASSERT_TRUE(Info(1, 0, nullptr, &length));
        EXPECT_EQ(SinkLines(), (Lines{self + "---------2.1::" + platformName, self + "---------2", c.platformLine}));
    }

    // A refused platform adds its own line; the unit id is shown as read, the platform name cut at 40.
    const std::string longUnitId(40, 'Q');
    // At exactly 40 characters the name passes the cut whole, so both lines show the same text.
    // The session still has kHuada from the last pass of the loop, hence a platform line without a
    // length.
    IssueTo(longUnitId);
    std::remove(sinkFile.c_str());
    std::int32_t length = 0;
    EXPECT_FALSE(Info(1, 0, nullptr, &length));
    EXPECT_EQ(SinkLines(), (Lines{self + "---------2.1::" + longUnitId, self + "---------2",
                                  self + "---------2.1::" + longUnitId, self + "---------2.1.0"}));
}

}  // namespace
}  // namespace pj::seal
