// The built library through its exports with a soft SKF key found as SKF_APP.dll, called the way
// careless or busy clients call it: a null out-pointer for the new handle, a PIN longer than the
// library keeps, a seal picture larger than the SKF size query answers, and several threads at
// once, each with a session of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "integration/ProductLibrary.h"
#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

// The folder of this run: each variant of the suite has its own.
std::string RunFolder() {
    const char* run = std::getenv("PJ_TEST_RUN_DIR");
    return run != nullptr && *run != '\0' ? std::string(run) : std::string(PJ_TEST_WORK_DIR);
}

// Installs a soft SKF driver and a key store, loads the built library against them, and drives it
// with awkward calls. Installation prepares folders and environment before anything is loaded, and
// MakeKey then fills the store with one key that all the tests share. Tests reach the library
// through Export, Open and Close, and use the control object to read the driver's call log and
// open handles, so they can tell a refusal made by the library from one made by the key. The
// threaded test compares complete client runs with a single run made beforehand.
constexpr char kUserPin[] = "123456";
constexpr int kSeals = 2;

// A GIF of the given length: a real picture's bytes, padded after its trailer.
std::vector<unsigned char> GifOfLength(std::size_t length) {
    // The length is a minimum: a picture already that long is returned uncut, so callers compare
    // with the vector's own size and not with the number they asked for.
    std::vector<unsigned char> gif = MakeGif(300, 120);
    if (gif.size() < length) gif.resize(length, 0x5A);
    return gif;
}

// The pictures of the key's seals: one the size query's 20480 bytes cover, one they do not.
std::vector<unsigned char> PictureOf(int n) { return n == 1 ? MakeGif(96, 96) : GifOfLength(150000); }

// One installation per program: the registry is built once, on the first export call.
struct Installation {
    std::string store, driver, productFolder;
    std::unique_ptr<StoreBuilder> builder;
    std::unique_ptr<SoftSkf> control;
    std::unique_ptr<ProductLibrary> library;

    Installation() {
        const fs::path work = fs::absolute(fs::path(RunFolder()));
        fs::remove_all(work / "store");
        fs::create_directories(work / "store");
        store = (work / "store").string();
        SetEnvironment("SOFTKEY_STORE_SKF_APP", store.c_str());
        // No key under the Program Files driver: the SKF_APP.dll key is the one found.
        SetEnvironment("PJ_PROGRAM_FILES", (work / "programs").string().c_str());

        const char* folder = std::getenv("PJ_TEST_SKF_APP_DIR");
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
        // Found by bare name beside the product library, installed there with its companions.
        driver = InstallSoftDriver(folder, "SKF_APP");
        productFolder = folder;
        EXPECT_FALSE(InstallProduct(productFolder).empty());

        builder = std::make_unique<StoreBuilder>(store);
        control = std::make_unique<SoftSkf>(driver);
        library = std::make_unique<ProductLibrary>(productFolder);
    }
    ~Installation() {
        library.reset();
        control.reset();
        std::error_code ignored;
        fs::remove(driver, ignored);
    }

    // A key issued to an accepted platform, with two seals and an RSA signing container.
    bool MakeKey() {
        if (!builder->Device("KEY1", "AP0000000001", 8u << 20)) return ADD_FAILURE() << "device", false;
        if (!builder->App("KEY1", "APP1", kUserPin)) return ADD_FAILURE() << "app", false;
        if (!builder->Container("KEY1", "APP1", "SIGN1", softkey::store::KeyType::Rsa)) return ADD_FAILURE() << "container", false;
        skf::CGMKeyOperator manager(driver.c_str());
        char unitId[40] = {};
        const std::string platform = token::TestPlatform();
        std::memcpy(unitId, platform.data(), platform.size() < 40 ? platform.size() : 40);
        char userId[240] = "holder|id";
        if (manager.DeviceInit(1, unitId, userId) != 0) return ADD_FAILURE() << "init", false;
        for (int n = 1; n <= kSeals; ++n) {
            char name[35] = {};
            std::snprintf(name, sizeof(name), "seal %d", n);
            char time[20] = "2026-12-22";
            const std::vector<unsigned char> gif = PictureOf(n);
            const int written = manager.WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size()));
            if (written != 0) return ADD_FAILURE() << "seal " << n << ": " << written, false;
        }
        return true;
    }
};

Installation& Install() {
    // Held by a raw pointer so that TearDownTestSuite, not program exit, decides when it is
    // destroyed. The pointer is not reset by that delete, so Install() must not be called after
    // it.
    static Installation* installation = new Installation();
    return *installation;
}

class HostileCallers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Install().MakeKey()); }
    static void TearDownTestSuite() { delete &Install(); }
    void SetUp() override {
        ASSERT_TRUE(Install().library->Loaded());
        ASSERT_TRUE(Install().control->loaded());
    }

    template <typename Fn>
    static Fn Export(const char* name) {
        return Install().library->Get<Fn>(name);
    }
    static void* Open() {
        void* handle = nullptr;
        // Not fatal: on failure the caller still receives the handle, normally null, so tests that
        // depend on it assert it themselves.
        EXPECT_TRUE(Export<PFN_InitialSession>("InitialSession")(&handle));
        return handle;
    }
    static void Close(void* handle) { Export<PFN_CloseSession>("CloseSession")(handle); }
    static std::uint32_t RetriesLeft() {
        softkey::store::AppRecord app;
        // Reads the counter from the store record directly, so looking at it makes no PIN call of
        // its own.
        EXPECT_EQ(Install().builder->store().LoadApp("KEY1", "APP1", app), softkey::store::Status::Ok);
        return app.user.retriesLeft;
    }
};

TEST_F(HostileCallers, ANullOutPointerFailsWithTheKeyPresentAndAsksNothingOfIt) {
    void* handle = Open();  // the key is there to be found
    ASSERT_NE(handle, nullptr);
    Close(handle);
    // Cleared after a successful open and close, so the empty log below can only be due to the
    // null pointer and not to an absent key.
    Install().control->ClearCallLog();
    EXPECT_FALSE(Export<PFN_InitialSession>("InitialSession")(nullptr));
    EXPECT_FALSE(Export<PFN_InitialSession>("ZR_InitialSession")(nullptr));
    EXPECT_EQ(Export<PFN_PJ_InitialSession>("PJ_InitialSession")(nullptr), 0);
    EXPECT_EQ(Install().control->CallLog(), "");

    // The library is as usable as before.
    handle = Open();
    EXPECT_NE(handle, nullptr);
    Close(handle);
}

TEST_F(HostileCallers, APinLongerThanTheLibraryKeepsIsRefusedWithoutSpendingATry) {
    void* handle = Open();
    ASSERT_NE(handle, nullptr);
    const std::uint32_t before = RetriesLeft();
    for (const char* name : {"VerifyUserPin", "PJ_VerifyUserPin", "ZR_VerifyUserPin"}) {
        // Both lengths are far beyond the six characters of the real PIN. With three export names
        // this makes six refused attempts, enough to show in the retry counter if they reached the
        // key.
        for (std::size_t length : {64u, 255u}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(length));
            Install().control->ClearCallLog();
            EXPECT_FALSE(Export<PFN_VerifyUserPin>(name)(handle, std::string(length, '1').c_str()));
            // The log separates the two kinds of refusal: a PIN rejected by the key would have
            // left an SKF_VerifyPIN entry.
            EXPECT_EQ(Install().control->CallLog().find("SKF_VerifyPIN"), std::string::npos);
        }
    }
    EXPECT_EQ(RetriesLeft(), before);
    EXPECT_TRUE(Export<PFN_VerifyUserPin>("VerifyUserPin")(handle, kUserPin));
    Close(handle);
}

TEST_F(HostileCallers, ASealPictureLargerThanTheSizeQueryAnswerIsDeliveredWhole) {
    void* handle = Open();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Export<PFN_GetSealCount>("GetSealCount")(handle), kSeals);
    auto info = Export<PFN_GetSealInfo>("GetSealInfo");
    const std::vector<unsigned char> expected = PictureOf(2);
    std::int32_t length = 0;
    // A null buffer asks for the size alone. It has to be the full picture size, above the 20480
    // of the size query, or the buffer allocated from it would be too small.
    ASSERT_TRUE(info(handle, 2, 1, nullptr, &length));
    ASSERT_EQ(length, static_cast<std::int32_t>(expected.size()));
    std::vector<unsigned char> picture(static_cast<std::size_t>(length), 0);
    ASSERT_TRUE(info(handle, 2, 1, picture.data(), &length));
    EXPECT_EQ(picture, expected);

    std::vector<unsigned char> record(220, 0);
    ASSERT_TRUE(info(handle, 2, 0, record.data(), &length));
    std::uint32_t recorded = 0;
    // Builds the picture size from four bytes at offset 76, lowest first. For 150000, which is
    // 0x000249F0, the bytes are F0 49 02 00.
    for (int i = 0; i < 4; ++i) recorded |= static_cast<std::uint32_t>(record[76 + i]) << (8 * i);
    EXPECT_EQ(recorded, expected.size());
    Close(handle);
}

// Everything one client run sees, call by call: the whole client flow on a session of its own.
struct FlowResult {
    bool opened = false;
    // Differs from the -1 that GetSealCount gives for a missing handle, so -2 means the count was
    // never asked for.
    std::int32_t count = -2;
    std::vector<unsigned char> record, picture, cert, signature;
    bool pinAccepted = false;
    std::string serial;
    bool signedOk = false;

    bool operator==(const FlowResult& o) const {
        return opened == o.opened && count == o.count && record == o.record && picture == o.picture &&
               cert == o.cert && signature == o.signature && pinAccepted == o.pinAccepted && serial == o.serial &&
               signedOk == o.signedOk;
    }
};

FlowResult RunClientFlow() {
    const ProductLibrary& lib = *Install().library;
    FlowResult r;
    void* handle = nullptr;
    // Runs on worker threads too, so failures are stored in the result instead of asserted, and
    // the test judges them after the join. A failed open returns at once with the other fields at
    // their defaults.
    r.opened = lib.Get<PFN_InitialSession>("InitialSession")(&handle) && handle != nullptr;
    if (!r.opened) return r;
    r.count = lib.Get<PFN_GetSealCount>("GetSealCount")(handle);
    auto info = lib.Get<PFN_GetSealInfo>("GetSealInfo");
    std::int32_t length = 0;
    if (info(handle, 2, 0, nullptr, &length) && length > 0) {
        r.record.assign(static_cast<std::size_t>(length), 0);
        // A failed read clears the zero-filled buffer, so it cannot pass for a record.
        if (!info(handle, 2, 0, r.record.data(), &length)) r.record.clear();
    }
    length = 0;
    if (info(handle, 2, 1, nullptr, &length) && length > 0) {
        r.picture.assign(static_cast<std::size_t>(length), 0);
        if (!info(handle, 2, 1, r.picture.data(), &length)) r.picture.clear();
    }
    r.pinAccepted = lib.Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, kUserPin);
    char serial[1024] = {};
    std::int32_t serialLength = 0;
    if (lib.Get<PFN_GetSerial>("GetSerial")(handle, serial, &serialLength)) r.serial.assign(serial, serialLength);
    // Capacity on the way in, actual size on the way out; the vector is then cut to that size so
    // that comparisons ignore the unused tail.
    std::uint32_t certLength = 10240;
    r.cert.assign(certLength, 0);
    if (lib.Get<PFN_GetSignCert>("GetSignCert")(handle, r.cert.data(), &certLength)) {
        r.cert.resize(certLength);
    } else {
        r.cert.clear();
    }
    const unsigned char data[] = "the document every client signs";
    std::uint32_t signatureLength = 1024;
    r.signature.assign(signatureLength, 0);
    // The length leaves out the string's terminator: 31 bytes are signed from an array of 32.
    r.signedOk = lib.Get<PFN_RawSignData>("RawSignData")(handle, data, sizeof(data) - 1, r.signature.data(),
                                                        &signatureLength);
    r.signature.resize(r.signedOk ? signatureLength : 0);
    lib.Get<PFN_CloseSession>("CloseSession")(handle);
    return r;
}

TEST_F(HostileCallers, EightThreadsOfTheWholeClientFlowGetWhatSerialCallsGet) {
    // The reference run is checked field by field before any thread starts. Otherwise threads that
    // failed in the same way as the reference would count as equal.
    const FlowResult serial = RunClientFlow();
    ASSERT_TRUE(serial.opened);
    ASSERT_EQ(serial.count, kSeals);
    ASSERT_EQ(serial.record.size(), 220u);
    ASSERT_EQ(serial.picture, PictureOf(2));
    ASSERT_TRUE(serial.pinAccepted);
    ASSERT_EQ(serial.serial, "AP0000000001");
    ASSERT_FALSE(serial.cert.empty());
    ASSERT_TRUE(serial.signedOk);
    ASSERT_FALSE(serial.signature.empty());  // RSA PKCS#1 v1.5: the same bytes on every run

    constexpr int kThreads = 8;
    constexpr int kRunsPerThread = 4;
    // Sized before the threads start, so each thread appends only to its own inner vector and no
    // lock is needed.
    std::vector<std::vector<FlowResult>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&results, t] {
            for (int run = 0; run < kRunsPerThread; ++run) results[t].push_back(RunClientFlow());
        });
    }
    // All threads are joined before the first ASSERT below, since returning with a joinable
    // std::thread would terminate the program. The results are read only after this point.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), static_cast<std::size_t>(kRunsPerThread));
        for (int run = 0; run < kRunsPerThread; ++run) {
            SCOPED_TRACE("thread " + std::to_string(t) + " run " + std::to_string(run));
            const FlowResult& r = results[t][run];
            EXPECT_TRUE(r.opened);
            EXPECT_EQ(r.count, serial.count);
            EXPECT_EQ(r.record, serial.record);
            EXPECT_EQ(r.picture, serial.picture);
            EXPECT_TRUE(r.pinAccepted);
            EXPECT_EQ(r.serial, serial.serial);
            EXPECT_EQ(r.cert, serial.cert);
            EXPECT_TRUE(r.signedOk);
            EXPECT_EQ(r.signature, serial.signature);
        }
    }
    // Each of the 33 runs closed its session, so a handle still open here was leaked along the
    // way.
    EXPECT_EQ(Install().control->OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace pj::testing
