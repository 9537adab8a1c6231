// The built library through its exports with a soft Huada key where the product looks for its
// library ("HD_HardAPI.dll" through the normal search) and soft SKF drivers where it looks for
// those. The program runs once per driver variant: the full driver, and one without
// HSDisconnectDev (PJ_TEST_HD_VARIANT).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "huada/HDKeyOperator.h"
#include "integration/ProductLibrary.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/TraceCapture.h"
#include "support/softkey/SoftHuadaCsp.h"
#include "support/softkey/SoftKeyInstall.h"
#include "support/softkey/SoftKeyPlatform.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

std::string Variant() {
    const char* variant = std::getenv("PJ_TEST_HD_VARIANT");
    return variant != nullptr ? variant : kSoftHd;
}

bool HasDisconnect() { return Variant() != kSoftHdNoDisconnectDev; }

// The driver-call path of this run ("spec" unless the variant says lean), which has a folder of
// its own.
std::string DriverCalls() {
    const char* calls = std::getenv("PJ_DRIVER_CALLS");
    return calls != nullptr && std::string(calls) == "lean" ? "lean" : "spec";
}

// One installation per program: the registry is built once, on the first export call.
struct Installation {
    std::string callLog, debugLog, geaDriver, appDriver, hdDriver, providerImage, productFolder;
    void* hdModule = nullptr;
    std::unique_ptr<StoreBuilder> store;
    std::unique_ptr<ProductLibrary> library;

    Installation() {
        const fs::path work = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) / (Variant() + "-" + DriverCalls());
        fs::remove_all(work);
        fs::create_directories(work / "store");
        fs::create_directories(work / "gea-store");
        // SKF_APP and the Huada library share one store; the HaiTai driver has none of its keys.
        SetEnvironment("SOFTKEY_STORE", (work / "store").string().c_str());
        SetEnvironment("SOFTKEY_STORE_GEA", (work / "gea-store").string().c_str());
        callLog = (work / "calls.log").string();
        SetEnvironment("SOFTKEY_CALL_LOG", callLog.c_str());

        SetEnvironment("PJ_PROGRAM_FILES", (work / "programs").string().c_str());
        const fs::path geaFolder = fs::path(api::ProgramFilesFolderOf32BitPrograms()) / "HTDriver" / "30686";
        fs::remove_all(geaFolder);
        fs::create_directories(geaFolder);
        geaDriver = InstallSoftDriver(geaFolder.string(), "GEA");

        // Both libraries by bare name are found beside the product library, installed there with
        // its companions as an integrator ships them.
        const char* folder = std::getenv("PJ_TEST_DRIVER_DIR");
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
        appDriver = InstallSoftDriver(folder, "SKF_APP");
        hdDriver = InstallHuadaDriver(folder, Variant());
        productFolder = folder;
        EXPECT_FALSE(InstallProduct(productFolder).empty());
        // This program's own Huada operator (the management side, in-process) looks the
        // library up as the product does, beside this program first: on Windows it finds the one
        // already loaded under that name, natively the one on LD_LIBRARY_PATH.
        hdModule = loader::LoadByPath(hdDriver);
        EXPECT_NE(hdModule, nullptr);

        // The key's CryptoAPI provider serves the same store (SOFTKEY_STORE): natively registered
        // in a folder of this run's own, under Wine by the prefix.
        providerImage = UseSoftProvider((work / "providers").string());

        store = std::make_unique<StoreBuilder>((work / "store").string());
        debugLog = (work / "debug.log").string();
        // The product reads its debug-output setting when it loads: the captures use this file.
        SetEnvironment("PJ_DEBUG_OUTPUT", debugLog.c_str());
        library = std::make_unique<ProductLibrary>(productFolder);
    }
    ~Installation() {
        library.reset();
        if (hdModule != nullptr) loader::Unload(hdModule);
        std::error_code ignored;
        fs::remove(geaDriver, ignored);
    }
};

Installation& Install() {
    static Installation* installation = new Installation();
    return *installation;
}

const std::vector<unsigned char>& CodecPicture() {
    static const std::vector<unsigned char> gif = MakeGif(96, 96);
    return gif;
}
const std::vector<unsigned char>& PlainPicture() {
    static const std::vector<unsigned char> gif = MakeGif(128, 64);
    return gif;
}

class FileKeyExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Installation& install = Install();
        ASSERT_TRUE(install.store->FileKey(0, "HD0000000001", "123456", 65536, 6, true));
        // Its signing key and certificate, behind the provider, after a container without a key.
        ASSERT_TRUE(install.store->FileKeyContainer(0, "EMPTY", 1024, false));
        ASSERT_TRUE(install.store->FileKeyContainer(0, "SIGN", 1024));
        // Issued through the management side of the core: two seals through the codec, the second
        // then rewritten as the plain GIF an issuing tool may leave.
        huada::CHDKeyOperator manager;
        char unitId[40] = {};
        const std::string platformName = token::TestPlatform();
        std::memcpy(unitId, platformName.data(), platformName.size() < 40 ? platformName.size() : 40);
        char userId[240] = "holder|id";
        ASSERT_EQ(manager.DeviceInit(1, unitId, userId), 0);
        for (int n = 1; n <= 2; ++n) {
            char name[35] = {};
            std::snprintf(name, sizeof(name), "file seal %d", n);
            char time[20] = "2030-12-31";
            ASSERT_EQ(manager.WriteSealData(name, time, CodecPicture().data(),
                                            static_cast<std::uint32_t>(CodecPicture().size())),
                      0);
        }
        ASSERT_TRUE(install.store->ReplaceFileKeyFile(
            0, 102, std::string(PlainPicture().begin(), PlainPicture().end())));
    }
    static void TearDownTestSuite() { delete &Install(); }
    void SetUp() override { ASSERT_TRUE(Install().library->Loaded()); }

    template <typename Fn>
    static Fn Export(const char* name) {
        return Install().library->Get<Fn>(name);
    }
    static void* Open() {
        void* handle = nullptr;
        EXPECT_TRUE(Export<PFN_InitialSession>("InitialSession")(&handle));
        return handle;
    }
    static std::string Serial(void* handle) {
        char serial[1024] = {};
        std::int32_t length = 0;
        EXPECT_TRUE(Export<PFN_GetSerial>("GetSerial")(handle, serial, &length));
        return std::string(serial, length > 0 ? length : 0);
    }
    // The call-log lines every driver copy appended since the last ClearCalls.
    static std::vector<std::string> Calls() {
        std::ifstream in(Install().callLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    static void ClearCalls() { std::ofstream(Install().callLog, std::ios::trunc); }
    static std::vector<std::string> Branches(const TraceCapture& traces, const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : traces.Lines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }
};

TEST_F(FileKeyExports, AFileKeyAloneIsAskedForLastAndServedAsAFileApiSession) {
    ClearCalls();
    TraceCapture traces(Install().debugLog);
    void* handle = Open();
    ASSERT_NE(handle, nullptr);
    // Each driver in the registry's order: HaiTai, SKF_APP, then the Huada library.
    std::vector<std::string> order;
    for (const std::string& line : Calls()) {
        const std::string stem = line.substr(0, line.find(']') + 1);
        if (order.empty() || order.back() != stem) order.push_back(stem);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"[GEA]", "[SKF_APP]", "[HD_HARDAPI]"}));

    EXPECT_EQ(Serial(handle), "HD0000000001");
    auto verify = Export<PFN_VerifyUserPin>("VerifyUserPin");
    EXPECT_FALSE(verify(handle, "654321"));
    EXPECT_TRUE(verify(handle, "123456"));
    if (TraceCapture::Available()) {
        EXPECT_EQ(Branches(traces, "CUsbKeyFactory::InitialSession--------4"),
                  (std::vector<std::string>{"CUsbKeyFactory::InitialSession--------4"}));
        EXPECT_EQ(Branches(traces, "CUsbKeyFactory::GetSerial---------------1."),
                  (std::vector<std::string>{"CUsbKeyFactory::GetSerial---------------1.3"}));
        EXPECT_EQ(Branches(traces, "CUsbKeyFactory::VerifyUserKeyPin---------------1."),
                  (std::vector<std::string>{"CUsbKeyFactory::VerifyUserKeyPin---------------1.3",
                                            "CUsbKeyFactory::VerifyUserKeyPin---------------1.3"}));
    }
    // The Huada family does not sign raw data.
    unsigned char signature[1024];
    std::uint32_t capacity = sizeof(signature);
    const unsigned char data[] = {1, 2, 3};
    EXPECT_FALSE(Export<PFN_RawSignData>("RawSignData")(handle, data, sizeof(data), signature, &capacity));
    Export<PFN_CloseSession>("CloseSession")(handle);
}

TEST_F(FileKeyExports, SealsAreCountedAndReadWhetherStoredThroughTheCodecOrAsPlainGif) {
    void* handle = Open();
    TraceCapture traces(Install().debugLog);
    EXPECT_EQ(Export<PFN_GetSealCount>("GetSealCount")(handle), 2);
    if (TraceCapture::Available()) {
        EXPECT_EQ(Branches(traces, "CUsbKeyFactory::GetSealCount---------------1."),
                  (std::vector<std::string>{"CUsbKeyFactory::GetSealCount---------------1.14",
                                            "CUsbKeyFactory::GetSealCount---------------1.15"}));
    }

    auto info = Export<PFN_GetSealInfo>("GetSealInfo");
    std::vector<unsigned char> record(220, 0xEE);
    std::int32_t length = 0;
    ASSERT_TRUE(info(handle, 2, 0, record.data(), &length));
    EXPECT_EQ(length, 220);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 88), "file seal 2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 152), "holder");

    struct Case {
        int seal;
        const std::vector<unsigned char>& picture;
    } cases[] = {{1, CodecPicture()}, {2, PlainPicture()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seal);
        // The Huada key reports the picture's own size.
        length = 0;
        ASSERT_TRUE(info(handle, c.seal, 1, nullptr, &length));
        EXPECT_EQ(length, static_cast<std::int32_t>(c.picture.size()));
        std::vector<unsigned char> picture(static_cast<std::size_t>(length), 0);
        ASSERT_TRUE(info(handle, c.seal, 1, picture.data(), &length));
        picture.resize(static_cast<std::size_t>(length));
        EXPECT_EQ(picture, c.picture);
    }
    EXPECT_FALSE(info(handle, 3, 0, record.data(), &length));
    Export<PFN_CloseSession>("CloseSession")(handle);
}

// The Huada driver calls each export makes, from the soft driver's call log: the lean path
// keeps one connection per export.
TEST_F(FileKeyExports, EachExportMakesTheDriverCallsOfItsPath) {
    const bool lean = DriverCalls() == "lean";
    void* handle = Open();
    auto info = Export<PFN_GetSealInfo>("GetSealInfo");
    ASSERT_EQ(Export<PFN_GetSealCount>("GetSealCount")(handle), 2);
    std::vector<unsigned char> record(220, 0);
    std::int32_t length = 0;
    char serial[1024] = {};
    const struct {
        const char* name;
        std::function<bool()> call;
        std::size_t byDefault, defaultConnections;  // connections: each ends with HSDisconnectDev
        std::size_t leanCalls;
    } exports[] = {
        {"GetSealCount", [&] { return Export<PFN_GetSealCount>("GetSealCount")(handle) == 2; }, 4, 1, 3},
        {"GetSealInfo record", [&] { return info(handle, 1, 0, record.data(), &length); }, 18, 5, 7},
        {"GetSerial", [&] { return Export<PFN_GetSerial>("GetSerial")(handle, serial, &length); }, 3, 1, 3},
        {"VerifyUserPin", [&] { return Export<PFN_VerifyUserPin>("VerifyUserPin")(handle, "123456"); }, 3, 1, 3},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        ClearCalls();
        EXPECT_TRUE(e.call());
        std::size_t calls = 0;
        for (const std::string& line : Calls()) calls += line.rfind("[HD_HARDAPI] ", 0) == 0 ? 1 : 0;
        // Without HSDisconnectDev the library has nothing to call at the end of a connection.
        const std::size_t disconnects = lean ? 1 : e.defaultConnections;
        const std::size_t expected = lean ? e.leanCalls : e.byDefault;
        EXPECT_EQ(calls, HasDisconnect() ? expected : expected - disconnects);
    }
    Export<PFN_CloseSession>("CloseSession")(handle);
}

TEST_F(FileKeyExports, CloseSessionDisconnectsTheDeviceHandleWhenTheLibraryCan) {
    void* handle = Open();
    ClearCalls();
    TraceCapture traces(Install().debugLog);
    Export<PFN_CloseSession>("CloseSession")(handle);
    std::vector<std::string> disconnects;
    for (const std::string& line : Calls()) {
        if (line.rfind("[HD_HARDAPI] ", 0) == 0) disconnects.push_back(line.substr(0, line.find('(')));
    }
    // No operation leaves the device open, so the handle is already clear; it is disconnected
    // all the same where the library offers the call, and nothing is called where it does not.
    EXPECT_EQ(disconnects, HasDisconnect() ? std::vector<std::string>{"[HD_HARDAPI] HSDisconnectDev"}
                                           : std::vector<std::string>{});
    ExpectTraceLines(traces, {"CUsbKeyFactory::CloseSession---------------1.3"});
    // The session stays usable afterwards: every call connects anew.
    EXPECT_EQ(Serial(handle), "HD0000000001");
}

TEST_F(FileKeyExports, GetSignCertReturnsTheCertificateBehindTheKeysProvider) {
    ASSERT_FALSE(Install().providerImage.empty()) << "no provider registered for file-API keys";
    softkey::Bytes expected;
    ASSERT_TRUE(Install().store->FileKeyCertificate(0, "SIGN", expected));
    ASSERT_FALSE(expected.empty());
    const auto size = static_cast<std::uint32_t>(expected.size());
    void* handle = Open();
    ASSERT_NE(handle, nullptr);
    auto cert = Export<PFN_GetSignCert>("GetSignCert");
    ClearCalls();
    TraceCapture traces(Install().debugLog);
    struct Case {
        const char* what;
        std::uint32_t capacity;
        bool ok;
    } cases[] = {{"no room: the size", 0, false},
                 {"one byte short", size - 1, false},
                 {"exactly", size, true},
                 {"the usual buffer", 10240, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> buffer(10240 + 16, 0xEE);
        std::uint32_t length = c.capacity;
        EXPECT_EQ(cert(handle, buffer.data(), &length), c.ok);
        EXPECT_EQ(length, size);
        if (c.ok) {
            EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + size), expected);
            EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + size, buffer.end()),
                      std::vector<unsigned char>(buffer.size() - size, 0xEE));
        } else {
            EXPECT_EQ(buffer, std::vector<unsigned char>(buffer.size(), 0xEE));
        }
    }
    // The certificate is read through the provider alone: the Huada library is not asked,
    // and every context and key the provider gave is handed back.
    int acquired = 0, released = 0, keys = 0, destroyed = 0;
    for (const std::string& line : Calls()) {
        EXPECT_NE(line.rfind("[HD_HARDAPI] ", 0), 0u) << line;
        const bool ok = line.size() > 10 && line.compare(line.size() - 10, 10, "0x00000000") == 0;
        acquired += ok && line.find("] CPAcquireContext(") != std::string::npos;
        released += ok && line.find("] CPReleaseContext(") != std::string::npos;
        keys += ok && line.find("] CPGetUserKey(") != std::string::npos;
        destroyed += ok && line.find("] CPDestroyKey(") != std::string::npos;
    }
    EXPECT_GT(acquired, 0);
    EXPECT_EQ(acquired, released);
    EXPECT_EQ(keys, destroyed);
    std::vector<std::string> expectedTraces;
    for (int i = 0; i < 4; ++i) {
        expectedTraces.insert(expectedTraces.end(), {"GetSignCert---------------1", "GetSignCert---------------2",
                                                     "CUsbKeyFactory::GetSignCert---------------1"});
    }
    ExpectTraceLines(traces, expectedTraces);
    Export<PFN_CloseSession>("CloseSession")(handle);
}

TEST_F(FileKeyExports, AnSkfKeyWinsOverAFileKey) {
    ASSERT_TRUE(Install().store->Device("KEY1", "AP0000000002"));
    ASSERT_TRUE(Install().store->App("KEY1", "APP1", "123456"));
    void* handle = Open();
    EXPECT_EQ(Serial(handle), "AP0000000002");
    Export<PFN_CloseSession>("CloseSession")(handle);
    ASSERT_EQ(Install().store->store().RemoveDevice("KEY1"), softkey::store::Status::Ok);
    EXPECT_EQ(Serial(Open()), "HD0000000001");
}

}  // namespace
}  // namespace pj::testing
