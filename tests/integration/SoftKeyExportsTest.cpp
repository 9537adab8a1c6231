// The built library through its exports with soft keys installed where the product looks for
// its drivers: GEA.dll under the Program Files folder and SKF_APP.dll beside the product library,
// which is loaded by its full path from that folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "integration/ProductLibrary.h"
#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/TraceCapture.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

// The folder of this run: each variant of the suite has its own.
std::string RunFolder() {
    const char* run = std::getenv("PJ_TEST_RUN_DIR");
    return run != nullptr && *run != '\0' ? std::string(run) : std::string(PJ_TEST_WORK_DIR);
}

// One installation per program: the registry is built once, on the first export call.
struct Installation {
    std::string geaStore, appStore, geaDriver, appDriver, debugLog, productFolder;
    std::unique_ptr<pj::testing::StoreBuilder> gea, app;
    std::unique_ptr<ProductLibrary> library;

    Installation() {
        const fs::path work = fs::absolute(fs::path(RunFolder()));
        fs::remove_all(work / "stores");
        fs::create_directories(work / "stores" / "gea");
        fs::create_directories(work / "stores" / "app");
        geaStore = (work / "stores" / "gea").string();
        appStore = (work / "stores" / "app").string();
        SetEnvironment("SOFTKEY_STORE_GEA", geaStore.c_str());
        SetEnvironment("SOFTKEY_STORE_SKF_APP", appStore.c_str());

        // Natively the Program Files folder is a setting; on Windows it is the system's.
        SetEnvironment("PJ_PROGRAM_FILES", (work / "programs").string().c_str());
        const fs::path geaFolder = fs::path(api::ProgramFilesFolderOf32BitPrograms()) / "HTDriver" / "30686";
        fs::remove_all(geaFolder);  // what an earlier run may have left
        fs::create_directories(geaFolder);
        geaDriver = pj::testing::InstallSoftDriver(geaFolder.string(), "GEA");

        // SKF_APP.dll is found by bare name beside the product library, installed there with its
        // companions as an integrator ships them.
        const char* appFolder = std::getenv("PJ_TEST_SKF_APP_DIR");
        fs::create_directories(appFolder);
        for (const auto& entry : fs::directory_iterator(appFolder)) fs::remove_all(entry.path());
        appDriver = pj::testing::InstallSoftDriver(appFolder, "SKF_APP");
        productFolder = appFolder;
        EXPECT_FALSE(InstallProduct(productFolder).empty());

        gea = std::make_unique<pj::testing::StoreBuilder>(geaStore);
        app = std::make_unique<pj::testing::StoreBuilder>(appStore);
        debugLog = (work / "debug.log").string();
        // The product reads its debug-output setting when it loads: the captures use this file.
        SetEnvironment("PJ_DEBUG_OUTPUT", debugLog.c_str());
        library = std::make_unique<ProductLibrary>(productFolder);
    }
    ~Installation() {
        library.reset();
        // The Wine prefix is shared by the suites that follow.
        std::error_code ignored;
        fs::remove(geaDriver, ignored);
        fs::remove(appDriver, ignored);
    }
};

// The suite runs on the default driver-call sequences and, as a variant, on the lean path.
bool DriverCallsLean() {
    const char* setting = std::getenv("PJ_DRIVER_CALLS");
    return setting != nullptr && std::string(setting) == "lean";
}

Installation& Install() {
    static Installation* installation = new Installation();
    return *installation;
}

class SoftKeyExports : public ::testing::Test {
protected:
    static void TearDownTestSuite() { delete &Install(); }
    void SetUp() override { ASSERT_TRUE(Install().library->Loaded()); }

    static void MakeKey(pj::testing::StoreBuilder& store, const char* serial) {
        ASSERT_TRUE(store.Device("KEY1", serial));
        ASSERT_TRUE(store.App("KEY1", "APP1", "123456"));
    }
    static void SetPresent(pj::testing::StoreBuilder& store, bool present) {
        softkey::store::DeviceRecord device;
        ASSERT_EQ(store.store().LoadDevice("KEY1", device), softkey::store::Status::Ok);
        device.present = present;
        ASSERT_EQ(store.store().SaveDevice(device), softkey::store::Status::Ok);
    }
    // Issues the key to a platform and stores seals, through the management side of the core.
    static void Issue(const std::string& driver, const std::string& platform, int seals) {
        skf::CGMKeyOperator manager(driver.c_str());
        char unitId[40] = {};
        std::memcpy(unitId, platform.data(), platform.size() < 40 ? platform.size() : 40);
        char userId[240] = "holder|id";
        ASSERT_EQ(manager.DeviceInit(1, unitId, userId), 0);
        const std::vector<unsigned char> gif = MakeGif(96, 96);
        for (int n = 1; n <= seals; ++n) {
            char name[35] = {};
            std::snprintf(name, sizeof(name), "seal %d", n);
            char time[20] = "2026-12-22";
            ASSERT_EQ(manager.WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size())), 0);
        }
    }
    static void* Open() {
        void* handle = nullptr;
        EXPECT_TRUE(Install().library->Get<PFN_InitialSession>("InitialSession")(&handle));
        return handle;
    }
    static std::string Serial(void* handle) {
        char serial[1024] = {};
        std::int32_t length = 0;
        EXPECT_TRUE(Install().library->Get<PFN_GetSerial>("GetSerial")(handle, serial, &length));
        return std::string(serial, length > 0 ? length : 0);
    }
};

TEST_F(SoftKeyExports, AKeyUnderTheProgramFilesDriverWinsOverOneOfSkfApp) {
    MakeKey(*Install().gea, "HT0000000001");
    MakeKey(*Install().app, "AP0000000002");
    TraceCapture traces(Install().debugLog);

    void* haiTai = Open();
    ASSERT_NE(haiTai, nullptr);
    EXPECT_EQ(Serial(haiTai), "HT0000000001");
    SetPresent(*Install().gea, false);
    void* skfApp = Open();
    ASSERT_NE(skfApp, nullptr);
    EXPECT_EQ(Serial(skfApp), "AP0000000002");
    // The kind shows in the branch each call traces: 1.2 for HaiTai keys, 1.4 for SKF_APP keys.
    if (TraceCapture::Available()) {
        const std::vector<std::string> lines = traces.Lines();
        std::vector<std::string> branches;
        for (const std::string& line : lines) {
            if (line.rfind("CUsbKeyFactory::GetSerial---------------1.", 0) == 0) branches.push_back(line);
        }
        EXPECT_EQ(branches, (std::vector<std::string>{"CUsbKeyFactory::GetSerial---------------1.2",
                                                      "CUsbKeyFactory::GetSerial---------------1.4"}));
    }
    Install().library->Get<PFN_CloseSession>("CloseSession")(haiTai);
    Install().library->Get<PFN_CloseSession>("CloseSession")(skfApp);
    SetPresent(*Install().gea, true);
}

// A client that declares InitialSession's result as a 4-byte BOOL (C#'s default marshalling,
// VB's Long) reads the whole result register: exactly 0 on a failure and 1 on a success.
TEST_F(SoftKeyExports, InitialSessionReadAsAFourByteResultIsExactlyZeroOrOne) {
    using WideInitialSession = std::uint32_t(PJ_STDCALL*)(void**);
    for (pj::testing::StoreBuilder* store : {Install().gea.get(), Install().app.get()}) {
        softkey::store::DeviceRecord device;
        if (store->store().LoadDevice("KEY1", device) != softkey::store::Status::Ok) MakeKey(*store, "WD0000000001");
    }
    void* const sentinel = reinterpret_cast<void*>(0x5EA15EA1u);
    for (const char* name : {"InitialSession", "ZR_InitialSession"}) {
        SCOPED_TRACE(name);
        auto open = Install().library->Get<WideInitialSession>(name);
        ASSERT_NE(open, nullptr);
        SetPresent(*Install().gea, false);
        SetPresent(*Install().app, false);
        void* handle = sentinel;
        EXPECT_EQ(open(&handle), 0u) << "no key present";
        EXPECT_EQ(handle, sentinel);

        SetPresent(*Install().app, true);
        EXPECT_EQ(open(&handle), 1u) << "a key present";
        EXPECT_NE(handle, sentinel);
        Install().library->Get<PFN_CloseSession>("CloseSession")(handle);
        SetPresent(*Install().gea, true);
    }
}

TEST_F(SoftKeyExports, SealCountCountsForAcceptedPlatformsAndKeepsTheLastGoodCount) {
    const std::string accepted = token::TestPlatform();
    Issue(Install().geaDriver, accepted, 2);
    Issue(Install().appDriver, "some platform we do not serve", 1);
    auto count = Install().library->Get<PFN_GetSealCount>("GetSealCount");

    void* haiTai = Open();
    EXPECT_EQ(Serial(haiTai), "HT0000000001");
    EXPECT_EQ(count(haiTai), 2);
    SetPresent(*Install().gea, false);
    void* skfApp = Open();
    EXPECT_EQ(Serial(skfApp), "AP0000000002");
    EXPECT_EQ(count(skfApp), 0);
    SetPresent(*Install().gea, true);

    // The refused count left the stored count of 2 in place, so seal information can be read.
    auto info = Install().library->Get<PFN_GetSealInfo>("GetSealInfo");
    std::int32_t length = 0;
    EXPECT_TRUE(info(haiTai, 1, 0, nullptr, &length));
    EXPECT_EQ(length, 220);

    // Read back through the operator's seal storage: the record names the seal, the picture is
    // the GIF that was stored through the codec.
    std::vector<unsigned char> record(220, 0xEE);
    length = 0;
    ASSERT_TRUE(info(haiTai, 2, 0, record.data(), &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 88), "seal 2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 152), "holder");
    std::vector<unsigned char> picture(20480, 0);
    length = 0;
    ASSERT_TRUE(info(haiTai, 1, 1, picture.data(), &length));
    picture.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(picture, MakeGif(96, 96));
    EXPECT_FALSE(info(haiTai, 3, 0, record.data(), &length));  // no third seal
}

// The soft driver answering success with a faulty output, through the exports: no certificate,
// no signature, no serial number comes back, and the caller's buffers stay as they were.
TEST_F(SoftKeyExports, ADriversSuccessWithAFaultyOutputIsAFailureOfTheExport) {
    softkey::store::DeviceRecord existing;
    if (Install().gea->store().LoadDevice("KEY1", existing) != softkey::store::Status::Ok) {
        MakeKey(*Install().gea, "HT0000000001");
    }
    ASSERT_TRUE(Install().gea->Container("KEY1", "APP1", "HOSTILE", softkey::store::KeyType::Rsa));
    SoftSkf driver(Install().geaDriver);
    ASSERT_TRUE(driver.loaded() && driver.HostileCall && driver.Reset);
    auto sign = Install().library->Get<PFN_RawSignData>("RawSignData");
    auto cert = Install().library->Get<PFN_GetSignCert>("GetSignCert");
    auto serial = Install().library->Get<PFN_GetSerial>("GetSerial");
    auto login = Install().library->Get<PFN_VerifyUserPin>("VerifyUserPin");
    ASSERT_TRUE(sign && cert && serial && login);
    void* handle = Open();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(login(handle, "123456"));
    const std::string data = "data through the exports";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto size = static_cast<std::uint32_t>(data.size());

    enum Export { kSign, kCert, kSerial };
    // The lean path answers a size query from one real call: the call that fills the caller's
    // buffer is the first there.
    const bool lean = DriverCallsLean();
    const struct {
        Export call;
        const char* fn;
        unsigned nth;
        unsigned leanNth;
        unsigned mode;  // 1 nothing written, 2 length 0, 3 half the length
    } cases[] = {
        {kSign, "SKF_ExportCertificate", 2, 1, 1}, {kSign, "SKF_ExportCertificate", 2, 1, 3},
        {kSign, "SKF_RSASignData", 2, 1, 1},       {kSign, "SKF_RSASignData", 2, 1, 2},
        {kCert, "SKF_ExportCertificate", 2, 1, 1}, {kCert, "SKF_ExportCertificate", 2, 1, 2},
        {kCert, "SKF_ExportCertificate", 2, 1, 3}, {kSerial, "SKF_GetDevInfo", 1, 1, 1},
    };
    for (const auto& c : cases) {
        const unsigned nth = lean ? c.leanNth : c.nth;
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(nth) + " " + std::to_string(c.mode));
        std::vector<unsigned char> buffer(4096, 0xEE);
        std::uint32_t length = 4096;
        std::int32_t serialLength = -7;
        // Without the fault the export succeeds.
        if (c.call == kSign) {
            ASSERT_TRUE(sign(handle, bytes, size, buffer.data(), &length));
        } else if (c.call == kCert) {
            ASSERT_TRUE(cert(handle, buffer.data(), &length));
        } else {
            ASSERT_TRUE(serial(handle, reinterpret_cast<char*>(buffer.data()), &serialLength));
        }
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        length = 4096;
        serialLength = -7;
        driver.ClearCallLog();
        ASSERT_EQ(driver.HostileCall(c.fn, nth, c.mode), 0);
        if (c.call == kSign) {
            EXPECT_FALSE(sign(handle, bytes, size, buffer.data(), &length));
            EXPECT_EQ(length, 4096u);
        } else if (c.call == kCert) {
            EXPECT_FALSE(cert(handle, buffer.data(), &length));
        } else {
            EXPECT_FALSE(serial(handle, reinterpret_cast<char*>(buffer.data()), &serialLength));
        }
        EXPECT_EQ(buffer, std::vector<unsigned char>(4096, 0xEE));
        EXPECT_NE(driver.CallLog().find("injected"), std::string::npos) << "the fault was met";
        driver.Reset();
    }
    Install().library->Get<PFN_CloseSession>("CloseSession")(handle);
}

// A driver that signs wrongly but well-formed (the last byte of the signature, or of the SM2
// digest it computes, flipped): the signature does not verify under the signing certificate,
// so RawSignData fails, the caller's buffer and length stay as they were, and the refusal is
// traced. RSA on the HaiTai key, SM2 on the SKF_APP key.
TEST_F(SoftKeyExports, ASignatureThatDoesNotVerifyUnderTheCertificateIsAFailureOfRawSignData) {
    softkey::store::DeviceRecord existing;
    if (Install().gea->store().LoadDevice("KEY1", existing) != softkey::store::Status::Ok) {
        MakeKey(*Install().gea, "HT0000000001");
    }
    if (Install().app->store().LoadDevice("KEY1", existing) != softkey::store::Status::Ok) {
        MakeKey(*Install().app, "AP0000000002");
    }
    ASSERT_TRUE(Install().gea->Container("KEY1", "APP1", "VERIFY-RSA", softkey::store::KeyType::Rsa));
    ASSERT_TRUE(Install().app->Container("KEY1", "APP1", "VERIFY-SM2", softkey::store::KeyType::Sm2));
    SoftSkf gea(Install().geaDriver);
    SoftSkf app(Install().appDriver);
    ASSERT_TRUE(gea.loaded() && gea.HostileCall && gea.Reset);
    ASSERT_TRUE(app.loaded() && app.HostileCall && app.Reset);
    auto sign = Install().library->Get<PFN_RawSignData>("RawSignData");
    auto login = Install().library->Get<PFN_VerifyUserPin>("VerifyUserPin");
    auto close = Install().library->Get<PFN_CloseSession>("CloseSession");
    ASSERT_TRUE(sign && login && close);
    const std::string data = "data signed wrongly";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto size = static_cast<std::uint32_t>(data.size());
    constexpr unsigned kGarble = 5;

    // The lean path answers a size query from one real call: the call that fills the caller's
    // buffer is the first there.
    const bool lean = DriverCallsLean();
    const struct {
        bool haiTai;
        const char* fn;
        unsigned nth;
        unsigned leanNth;
        std::uint32_t length;  // of a good signature
        const char* refused;
    } cases[] = {
        {true, "SKF_RSASignData", 2, 1, 128, "REVUZ...CHDGMKeyOperator::SignMessage....3.1"},
        {false, "SKF_ECCSignData", 1, 1, 128, "CSM2KeyOperator::SignMessageWithContanerHandle--------------7.1"},
        {false, "SKF_DigestFinal", 2, 1, 128, "CSM2KeyOperator::SignMessageWithContanerHandle--------------7.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn);
        const unsigned nth = lean ? c.leanNth : c.nth;
        SetPresent(*Install().gea, c.haiTai);
        SoftSkf& driver = c.haiTai ? gea : app;
        void* handle = Open();
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(login(handle, "123456"));
        std::vector<unsigned char> buffer(4096, 0xEE);
        std::uint32_t length = 4096;
        ASSERT_TRUE(sign(handle, bytes, size, buffer.data(), &length)) << "the key signs without the fault";
        EXPECT_EQ(length, c.length);

        std::fill(buffer.begin(), buffer.end(), 0xEE);
        length = 4096;
        driver.ClearCallLog();
        ASSERT_EQ(driver.HostileCall(c.fn, nth, kGarble), 0);
        TraceCapture traces(Install().debugLog);
        EXPECT_FALSE(sign(handle, bytes, size, buffer.data(), &length));
        EXPECT_EQ(length, 4096u);
        EXPECT_EQ(buffer, std::vector<unsigned char>(4096, 0xEE));
        EXPECT_NE(driver.CallLog().find("injected"), std::string::npos) << "the fault was met";
        if (TraceCapture::Available()) {
            const std::vector<std::string> lines = traces.Lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.refused), lines.end());
        }
        driver.Reset();
        length = 4096;
        EXPECT_TRUE(sign(handle, bytes, size, buffer.data(), &length)) << "and signs again once the fault is gone";
        close(handle);
    }
    SetPresent(*Install().gea, true);
}

}  // namespace
}  // namespace pj::testing
