// The library behaves the same whether or not the companion log library can be found; only the
// log sink's own output differs. This program runs twice: once with the log library on the
// search path, once without it (PJ_EXPECT_LOG_SINK says which).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "diag/LogSink.h"
#include "integration/ProductLibrary.h"
#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

TEST(LogSinkPresence, ResultsDoNotDependOnTheLogLibrary) {
    const bool present = std::string(std::getenv("PJ_EXPECT_LOG_SINK")) == "present";
    const fs::path work = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) / (present ? "present" : "absent");
    fs::remove_all(work);
    fs::create_directories(work / "store");
    const std::string sinkFile = (work / "sink.log").string();
    SetEnvironment("REVUZ_LOG_FILE", sinkFile.c_str());
    SetEnvironment("SOFTKEY_STORE_GEA", (work / "store").string().c_str());
    SetEnvironment("PJ_PROGRAM_FILES", (work / "programs").string().c_str());
    const fs::path drivers = work / "programs" / "HTDriver" / "30686";
    fs::create_directories(drivers);
    const std::string driver = pj::testing::InstallSoftDriver(drivers.string(), "GEA");

    EXPECT_EQ(diag::ResolveLogSink() != &diag::NoOpLogSink, present);

    pj::testing::StoreBuilder store((work / "store").string());
    ASSERT_TRUE(store.Device("KEY1", "HT0000000009"));
    ASSERT_TRUE(store.App("KEY1", "APP1", "123456"));
    ASSERT_TRUE(store.File("KEY1", "APP1", "VNFILE01", std::string(1024, '\0')));
    {
        skf::CGMKeyOperator manager(driver.c_str());
        char unitId[40] = {};
        const std::string platform = token::TestPlatform();
        std::memcpy(unitId, platform.data(), std::min(platform.size(), sizeof unitId));
        char userId[240] = "holder";
        ASSERT_EQ(manager.DeviceInit(1, unitId, userId), 0);
        const std::vector<unsigned char> gif = MakeGif(20, 20);
        char name[35] = "seal";
        char time[20] = "2026";
        // Without the codec library nearby a seal cannot be stored; the count is what matters.
        manager.WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size()));
    }

    ProductLibrary library;
    ASSERT_TRUE(library.Loaded());
    void* handle = nullptr;
    ASSERT_TRUE(library.Get<PFN_InitialSession>("InitialSession")(&handle));
    EXPECT_EQ(library.Get<PFN_GetSealCount>("GetSealCount")(handle), 1);
    char serial[64] = {};
    std::int32_t length = 0;
    EXPECT_TRUE(library.Get<PFN_GetSerial>("GetSerial")(handle, serial, &length));
    EXPECT_STREQ(serial, "HT0000000009");
    EXPECT_FALSE(library.Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, "000000"));
    EXPECT_TRUE(library.Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, "123456"));
    library.Get<PFN_CloseSession>("CloseSession")(handle);

    std::ifstream in(sinkFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (present) {
        // The sink's call forms: a progress line with its caller's name, and two values in order.
        EXPECT_NE(text.str().find("CUsbKeyFactory::_GetSealCount---------1\n"), std::string::npos);
        EXPECT_NE(text.str().find("CUsbKeyFactory::_GetSealCount---------2.1::" + std::string(token::TestPlatform()) + "\n"),
                  std::string::npos);
        EXPECT_NE(text.str().find("SKF_ConnectDev 耗时:"), std::string::npos);
    } else {
        EXPECT_TRUE(text.str().empty());
    }
    EXPECT_EQ(text.str().find("123456"), std::string::npos);
}

}  // namespace
}  // namespace pj::testing
