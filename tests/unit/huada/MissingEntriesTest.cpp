// The Huada operator on a driver that lacks one HS entry: only what needs that entry fails.
// This program runs once per driver variant; PJ_HD_DRIVER_VARIANT says which one it has.
#include <cstring>
#include <string>
#include <vector>

#include "support/GifBuilder.h"
#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kOk;
using token::kTokenStepFailed;

// The tests below pick their expectations by comparing this name as text. A name not in the table
// of OnlyTheMissingEntryIsNull fails that test, while the other tests would run their branches for
// a driver that has the entry they ask about.
const std::string kVariant = PJ_HD_DRIVER_VARIANT;

class MissingEntry : public FileKeyTest {
protected:
    void SetUp() override {
        FileKeyTest::SetUp();
        FormattedKey();
    }
    int AddSeal() {
        const std::vector<unsigned char> gif = pj::testing::MakeGif(20, 20);
        char name[35] = "seal";
        char time[20] = "2030-01-01";
        return Op().WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size()));
    }
};

TEST_F(MissingEntry, OnlyTheMissingEntryIsNull) {
    const struct {
        const char* variant;
        const char* entry;
    } variants[] = {{"softhd_no_getfreesize", "HSGetFreeSize"},
                    {"softhd_no_gettotalsize", "HSGetTotalSize"},
                    {"softhd_no_disconnectdev", "HSDisconnectDev"}};
    std::string missing;
    for (const auto& v : variants) {
        if (kVariant == v.variant) missing = v.entry;
    }
    ASSERT_FALSE(missing.empty()) << kVariant;
    const HSFunctionTable& fn = Op().Driver().Functions();
    // The entries have different signatures, so each address is cast to one pointer type to fit a
    // single array.
    const std::pair<const void*, const char*> entries[] = {
        {reinterpret_cast<const void*>(fn.HSConnectDev), "HSConnectDev"},
        {reinterpret_cast<const void*>(fn.HSDisconnectDev), "HSDisconnectDev"},
        {reinterpret_cast<const void*>(fn.HSReadFile), "HSReadFile"},
        {reinterpret_cast<const void*>(fn.HSGetTotalSize), "HSGetTotalSize"},
        {reinterpret_cast<const void*>(fn.HSGetFreeSize), "HSGetFreeSize"},
        {reinterpret_cast<const void*>(fn.HSVerifyUserPin), "HSVerifyUserPin"},
    };
    // Comparing the two truth values checks both directions: the missing entry must be null and
    // the other five must not be.
    for (const auto& [address, name] : entries) EXPECT_EQ(address == nullptr, missing == name) << name;
}

TEST_F(MissingEntry, FieldsAreReadAndWritten) {
    ASSERT_EQ(Op().WriteLockFlag('Y'), kOk);
    unsigned char flag = 0;
    ASSERT_EQ(Op().ReadLockFlag(&flag), kOk);
    EXPECT_EQ(flag, 'Y');
    char unitId[40] = "platform";
    char userId[240] = "holder";
    ASSERT_EQ(Op().DeviceInit(2, unitId, userId), kOk);
    int mode = 0;
    ASSERT_EQ(Op().ReadMode(&mode), kOk);
    EXPECT_EQ(mode, 2);
    // The variant without HSDisconnectDev has no call to close the device with, so the check is
    // left out there.
    if (kVariant != "softhd_no_disconnectdev") {
        ExpectDeviceClosed();
    }
}

TEST_F(MissingEntry, ASealIsAddedOnlyWhenTheFreeSpaceCanBeAsked) {
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
    // Called before the capture starts, so that lines written on first use of the operator stay
    // out of the comparison.
    Op();
    pj::testing::TraceCapture traces(folder + "/debug.log");
    if (kVariant == "softhd_no_getfreesize") {
        // Starting at 5 shows that a failed call still sets the size to 0.
        std::uint32_t free = 5;
        EXPECT_EQ(Op().GetFreeSize(&free), kTokenStepFailed);
        EXPECT_EQ(free, 0u);
        // Drops the line of the direct call, so that both lines expected next come from AddSeal:
        // GetFreeSize reports first, then WriteSealData.
        traces.Clear();
        EXPECT_EQ(AddSeal(), kTokenStepFailed);
        pj::testing::ExpectTraceLines(traces,
                                      {"GetFreeSize 设备获取总空间失败", "WriteSealData 设备获取剩余空间失败"});
        // The refused seal leaves no file of its own behind, only file 1.
        EXPECT_EQ(KeyFileNumbers(), std::vector<std::uint32_t>{1});
        ExpectDeviceClosed();
    } else {
        EXPECT_EQ(AddSeal(), kOk);
        int count = 0;
        ASSERT_EQ(Op().ReadSealNum(&count), kOk);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(MissingEntry, WithoutDisconnectTheHandleIsStillCleared) {
    EXPECT_EQ(Op().IsExist(), kOk);
    EXPECT_EQ(Op().DeviceHandle(), nullptr);
    // Forgets the calls made by IsExist, so that only those of CloseConnection are compared.
    control().ClearCallLog();
    Op().CloseConnection();  // the session's disconnect, with nothing open
    EXPECT_EQ(Op().DeviceHandle(), nullptr);
    const std::vector<std::string> expected =
        kVariant == "softhd_no_disconnectdev" ? std::vector<std::string>{} : std::vector<std::string>{"HSDisconnectDev"};
    EXPECT_EQ(Calls(), expected);
}

}  // namespace
}  // namespace pj::huada::testing
