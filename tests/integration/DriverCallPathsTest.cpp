// The lean driver path against the default sequences, through the exports of two copies of the
// built library side by side, one built its registry under PJ_DRIVER_CALLS=spec and the other
// under lean, on the same soft keys: the same results, outputs, picture file and store, the
// driver calls each export makes (counted from the soft driver's call log), and a key swapped
// between two exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "integration/ProductLibrary.h"
#include "platform/Platform.h"
#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPinA[] = "123456";
constexpr char kPinB[] = "654321";
constexpr char kSerialA[] = "HTLEAN0000A1";
constexpr char kSerialB[] = "HTLEAN0000B2";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Bytes(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The lines appended to a file since the last mark.
class LineFile {
public:
    explicit LineFile(std::string path) : path_(std::move(path)) {}
    void Mark() { mark_ = ReadAll(path_).size(); }
    std::vector<std::string> Since() const {
        const std::string all = ReadAll(path_);
        std::vector<std::string> lines;
        std::istringstream in(all.size() > mark_ ? all.substr(mark_) : std::string());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string path_;
    std::size_t mark_ = 0;
};

// A line that reports a driver call: the sink's "<name> 耗时:..." lines and the signing
// sequence's timed lines with the lines written just before a call.
bool IsDriverCallLine(const std::string& line) {
    return line.find("耗时:") != std::string::npos || line.rfind("VNKEYDRIVERLOG......", 0) == 0 ||
           line.rfind("==================SKF_", 0) == 0 ||
           line == "CHDGMKeyDriverHelper::SKF_EnumApplication-----------1";
}

std::vector<std::string> WithoutDriverCalls(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (!IsDriverCallLine(line)) kept.push_back(line);
    }
    return kept;
}

// Whether every line of part occurs in whole, in the same order; the first line that does not
// in *missing.
::testing::AssertionResult IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& line : whole) {
        if (at < part.size() && part[at] == line) ++at;
    }
    if (at == part.size()) return ::testing::AssertionSuccess();
    std::string shown;
    for (unsigned char c : part[at]) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += escaped;
    }
    return ::testing::AssertionFailure() << "line " << at << " \"" << shown << "\" is not in order among the "
                                         << whole.size() << " lines of the default path";
}

// Everything below a store folder, file by file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadAll(entry.path().string());
    }
    return files;
}

struct Installation {
    std::string work, storeA, storeB, geaDriver, debugFile, sinkFile;
    std::unique_ptr<SoftSkf> driver;
    std::unique_ptr<StoreBuilder> a, b;
    std::unique_ptr<ProductLibrary> byDefault, lean;
    std::vector<unsigned char> gifsA[3], gifsB[2];

    Installation() {
        work = fs::absolute(fs::path(PJ_TEST_WORK_DIR)).string();
        fs::remove_all(fs::path(work) / "paths");
        const fs::path root = fs::path(work) / "paths";
        storeA = (root / "storeA").string();
        storeB = (root / "storeB").string();
        fs::create_directories(storeA);
        fs::create_directories(storeB);
        fs::create_directories(root / "products");
        debugFile = (root / "debug.log").string();
        sinkFile = (root / "sink.log").string();
        // Set before the copies load, so a library that reads them once sees them.
        SetEnvironment("PJ_DEBUG_OUTPUT", debugFile.c_str());
        SetEnvironment("REVUZ_LOG_FILE", sinkFile.c_str());
        SetEnvironment("SOFTKEY_STORE_GEA", storeA.c_str());
        SetEnvironment("PJ_PROGRAM_FILES", (root / "programs").string().c_str());
        const fs::path geaFolder = fs::path(api::ProgramFilesFolderOf32BitPrograms()) / "HTDriver" / "30686";
        fs::remove_all(geaFolder);
        fs::create_directories(geaFolder);
        geaDriver = InstallSoftDriver(geaFolder.string(), "GEA");
        driver = std::make_unique<SoftSkf>(geaDriver);
        a = std::make_unique<StoreBuilder>(storeA);
        b = std::make_unique<StoreBuilder>(storeB);

        gifsA[0] = MakeGif(96, 96);
        gifsA[1] = MakeGif(120, 80);
        gifsA[2] = MakeGif(200, 150);
        gifsB[0] = MakeGif(64, 48);
        gifsB[1] = MakeGif(300, 300);
    }
    ~Installation() {
        byDefault.reset();
        lean.reset();
        driver.reset();
        std::error_code ignored;
        fs::remove(geaDriver, ignored);
    }

    // Key A: device KEY1, application APP1, an RSA signing container, the library's own file
    // names, three seals. Key B: device KEY2, application APP2, a container without a signing
    // certificate before an SM2 signing container, the alternative file names, two seals.
#define PJ_STEP(expr)                                      \
    if (!(expr)) {                                         \
        ADD_FAILURE() << "provisioning step failed: " #expr; \
        return false;                                      \
    }
    bool Provision() {
        PJ_STEP(a->Device("KEY1", kSerialA, 1u << 20) && a->App("KEY1", "APP1", kPinA));
        PJ_STEP(a->Container("KEY1", "APP1", "SIGN", softkey::store::KeyType::Rsa));
        PJ_STEP(Issue("holder|A-1", "seal A", gifsA, 3));

        PJ_STEP(driver->SetStore(storeB.c_str()) == 0);
        PJ_STEP(b->Device("KEY2", kSerialB, 1u << 20) && b->App("KEY2", "APP2", kPinB));
        PJ_STEP(b->Container("KEY2", "APP2", "ENCRYPT", softkey::store::KeyType::Sm2, false, true));
        PJ_STEP(b->Container("KEY2", "APP2", "SM2SIGN", softkey::store::KeyType::Sm2));
        PJ_STEP(Issue("other|B-2", "seal B", gifsB, 2));
        // The same files under the alternative names.
        const char* renames[][2] = {{"VNFILE01", "SKFFile01"}, {"VNFILE11", "SKFFile101"}, {"VNFILE12", "SKFFile102"}};
        for (const auto& rename : renames) {
            softkey::Bytes content;
            PJ_STEP(b->store().ReadFileData("KEY2", "APP2", rename[0], content) == softkey::store::Status::Ok);
            PJ_STEP(b->File("KEY2", "APP2", rename[1], Bytes(content.data(), content.size())));
            PJ_STEP(b->store().DeleteFile("KEY2", "APP2", rename[0]) == softkey::store::Status::Ok);
        }
        PJ_STEP(driver->SetStore(nullptr) == 0);
        return true;
    }
#undef PJ_STEP

    bool Issue(const char* userIdText, const char* sealPrefix, const std::vector<unsigned char>* gifs, int seals) {
        skf::CGMKeyOperator manager(geaDriver.c_str());
        char unitId[40] = {};
        const std::string platform = api::TestPlatform();
        std::memcpy(unitId, platform.data(), platform.size() < 40 ? platform.size() : 40);
        char userId[240] = {};
        std::snprintf(userId, sizeof(userId), "%s", userIdText);
        if (manager.DeviceInit(1, unitId, userId) != 0) {
            ADD_FAILURE() << "DeviceInit";
            return false;
        }
        for (int n = 0; n < seals; ++n) {
            char name[35] = {};
            std::snprintf(name, sizeof(name), "%s %d", sealPrefix, n + 1);
            char time[20] = "2026-12-23";
            if (manager.WriteSealData(name, time, gifs[n].data(), static_cast<std::uint32_t>(gifs[n].size())) != 0) {
                return false;
            }
        }
        return true;
    }

    // Each copy builds its registry at its first export, under the setting in force then.
    bool LoadCopies() {
        const std::string folder = (fs::path(work) / "paths" / "products").string();
        const struct {
            const char* setting;
            const char* stem;
            std::unique_ptr<ProductLibrary>* slot;
        } copies[] = {{"spec", "default", &byDefault}, {"lean", "lean", &lean}};
        for (const auto& copy : copies) {
            SetEnvironment("PJ_DRIVER_CALLS", copy.setting);
            const std::string copyFolder = (fs::path(folder) / copy.stem).string();
            if (InstallProduct(copyFolder).empty()) return false;
            *copy.slot = std::make_unique<ProductLibrary>(copyFolder);
            if (!(*copy.slot)->Loaded()) return false;
            void* handle = nullptr;
            if (!(*copy.slot)->Get<PFN_InitialSession>("InitialSession")(&handle)) return false;
            (*copy.slot)->Get<PFN_CloseSession>("CloseSession")(handle);
        }
        SetEnvironment("PJ_DRIVER_CALLS", nullptr);
        return true;
    }
};

Installation& Install() {
    static Installation* installation = new Installation();
    return *installation;
}

// One export of the flow, with what it answered and the driver calls it made.
struct Step {
    std::string name;
    bool ok = false;
    std::string output;
    std::size_t calls = 0;
    unsigned openHandles = 0;  // what the export left open on the driver, or to close with its parent
    std::string callLog;
    std::vector<std::string> debugLines, sinkLines;
};

std::size_t CountLines(const std::string& log) {
    std::size_t lines = 0;
    for (char c : log) lines += c == '\n' ? 1 : 0;
    return lines;
}

class Flow {
public:
    explicit Flow(ProductLibrary& library) : library_(library) {}

    template <typename Body>
    void Run(const std::string& name, Body body) {
        Installation& install = Install();
        LineFile debug(install.debugFile), sink(install.sinkFile);
        debug.Mark();
        sink.Mark();
        install.driver->ClearCallLog();
        // What closed only with its parent stays counted: each export answers for its own.
        const unsigned leftBefore = install.driver->LeftOpen();
        Step step;
        step.name = name;
        body(step);
        step.callLog = install.driver->CallLog();
        step.calls = CountLines(step.callLog);
        step.openHandles = install.driver->LeftOpen() - leftBefore;
        step.debugLines = debug.Since();
        step.sinkLines = sink.Since();
        steps.push_back(std::move(step));
    }

    // Open, count, for each seal the record, the picture size and the picture, PIN, serial, the
    // certificate twice (size, then the bytes), sign, close.
    void Client(const char* pin, bool deterministicSignature) {
        void* handle = nullptr;
        Run("InitialSession", [&](Step& s) { s.ok = library_.Get<PFN_InitialSession>("InitialSession")(&handle); });
        std::int32_t seals = 0;
        Run("GetSealCount", [&](Step& s) {
            seals = library_.Get<PFN_GetSealCount>("GetSealCount")(handle);
            s.ok = seals > 0;
            s.output = std::to_string(seals);
        });
        auto info = library_.Get<PFN_GetSealInfo>("GetSealInfo");
        const std::string pictureFile = platform::TemporaryFolder() + "pic.dat";
        for (std::int32_t n = 1; n <= seals; ++n) {
            Run("GetSealInfo record", [&](Step& s) {
                std::vector<unsigned char> record(220, 0xEE);
                std::int32_t length = -1;
                s.ok = info(handle, n, 0, record.data(), &length);
                s.output = std::to_string(length) + ":" + Bytes(record.data(), record.size()) + ":" + ReadAll(pictureFile);
            });
            std::int32_t size = 0;
            Run("GetSealInfo size", [&](Step& s) {
                s.ok = info(handle, n, 1, nullptr, &size);
                s.output = std::to_string(size);
            });
            Run("GetSealInfo picture", [&](Step& s) {
                std::vector<unsigned char> picture(size > 0 ? size : 1, 0xEE);
                std::int32_t length = -1;
                s.ok = info(handle, n, 1, picture.data(), &length);
                s.output = std::to_string(length) + ":" + Bytes(picture.data(), picture.size()) + ":" + ReadAll(pictureFile);
            });
        }
        Run("VerifyUserPin", [&](Step& s) { s.ok = library_.Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, pin); });
        Run("GetSerial", [&](Step& s) {
            char serial[1024] = {};
            std::int32_t length = -1;
            s.ok = library_.Get<PFN_GetSerial>("GetSerial")(handle, serial, &length);
            s.output = std::to_string(length) + ":" + serial;
        });
        auto cert = library_.Get<PFN_GetSignCert>("GetSignCert");
        std::uint32_t certLength = 0;
        Run("GetSignCert size", [&](Step& s) {
            s.ok = cert(handle, nullptr, &certLength);
            s.output = std::to_string(certLength);
        });
        Run("GetSignCert", [&](Step& s) {
            std::vector<unsigned char> bytes(certLength, 0xEE);
            std::uint32_t length = certLength;
            s.ok = cert(handle, bytes.data(), &length);
            s.output = std::to_string(length) + ":" + Bytes(bytes.data(), bytes.size());
        });
        Run("RawSignData", [&](Step& s) {
            const std::string data = "the client's data to be signed";
            unsigned char signature[1024] = {};
            std::uint32_t length = sizeof(signature);
            s.ok = library_.Get<PFN_RawSignData>("RawSignData")(
                handle, reinterpret_cast<const unsigned char*>(data.data()), static_cast<std::uint32_t>(data.size()),
                signature, &length);
            // PKCS#1 v1.5 signatures are the same for the same key and data; SM2 ones are not.
            s.output = std::to_string(length) + (deterministicSignature ? ":" + Bytes(signature, length) : "");
        });
        Run("CloseSession", [&](Step& s) {
            library_.Get<PFN_CloseSession>("CloseSession")(handle);
            s.ok = true;
        });
    }

    // The most calls any step of that name made.
    std::size_t Calls(const std::string& name) const {
        std::size_t most = 0;
        for (const Step& step : steps) {
            if (step.name == name && step.calls > most) most = step.calls;
        }
        return most;
    }
    std::size_t Total() const {
        std::size_t total = 0;
        for (const Step& step : steps) total += step.calls;
        return total;
    }

    std::vector<Step> steps;

private:
    ProductLibrary& library_;
};

class DriverCallPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Installation& install = Install();
        ASSERT_TRUE(install.driver->loaded() && install.driver->SetStore && install.driver->ClearCallLog &&
                    install.driver->OpenHandleCountOf);
        ASSERT_TRUE(install.Provision());
        ASSERT_TRUE(install.LoadCopies());
    }
    static void TearDownTestSuite() { delete &Install(); }
    void SetUp() override {
        ASSERT_TRUE(Install().byDefault && Install().lean);
        ASSERT_EQ(Install().driver->SetStore(nullptr), 0);
    }
    void TearDown() override { Install().driver->SetStore(nullptr); }

    // Both paths run the client flow twice on the key the driver presents now; everything they
    // answer and leave behind is the same. The second run meets names both have met before: it
    // makes no more calls on the lean path, and no line the default path does not write (the
    // first run after another key may list afresh).
    static void ExpectSameFlow(Flow& byDefault, Flow& lean, const std::string& store, const char* pin,
                               bool deterministic) {
        const std::map<std::string, std::string> storeBefore = Snapshot(store);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            byDefault.steps.clear();
            lean.steps.clear();
            byDefault.Client(pin, deterministic);
            lean.Client(pin, deterministic);
            ASSERT_EQ(byDefault.steps.size(), lean.steps.size());
            for (std::size_t i = 0; i < byDefault.steps.size(); ++i) {
                const Step& d = byDefault.steps[i];
                const Step& l = lean.steps[i];
                SCOPED_TRACE(d.name + " #" + std::to_string(i));
                EXPECT_EQ(d.name, l.name);
                EXPECT_EQ(d.ok, l.ok);
                EXPECT_EQ(d.output, l.output);
                // Each path closes at the end of every export what it opened on the key.
                EXPECT_EQ(d.openHandles, 0u);
                EXPECT_EQ(l.openHandles, 0u);
                if (run == 0) continue;
                EXPECT_LE(l.calls, d.calls);
                if (std::getenv("PJ_TEST_SHOW_CALLS") != nullptr) {
                    std::printf("%-22s %3zu %3zu\n%s----\n%s", d.name.c_str(), d.calls, l.calls, d.callLog.c_str(),
                                l.callLog.c_str());
                }
                // The lean path leaves out the lines of the calls it does not make.
                EXPECT_TRUE(IsSubsequence(WithoutDriverCalls(l.debugLines), WithoutDriverCalls(d.debugLines)));
                EXPECT_TRUE(IsSubsequence(WithoutDriverCalls(l.sinkLines), WithoutDriverCalls(d.sinkLines)));
            }
        }
        EXPECT_EQ(Snapshot(store), storeBefore) << "no export writes to the key";
    }
};

TEST_F(DriverCallPaths, TheClientFlowGivesTheSameAnswersWithTheCallsOfEachPath) {
    Flow byDefault(*Install().byDefault), lean(*Install().lean);
    ExpectSameFlow(byDefault, lean, Install().storeA, kPinA, true);
    for (const Step& step : byDefault.steps) EXPECT_TRUE(step.ok || step.name == "GetSignCert size") << step.name;

    // Driver calls per export of the second run, as the soft driver logs them. VerifyUserPin and
    // RawSignData each ask the key's serial (SKF_GetDevInfo): the PIN goes only to the key that
    // accepted it.
    const struct {
        const char* name;
        std::size_t byDefault;
        std::size_t lean;
    } table[] = {
        {"InitialSession", 2, 2},      {"GetSealCount", 8, 5},    {"GetSealInfo record", 19, 7},
        {"GetSealInfo size", 19, 7},   {"GetSealInfo picture", 19, 7},
        {"VerifyUserPin", 8, 6},       {"GetSerial", 3, 3},       {"GetSignCert size", 12, 7},
        {"GetSignCert", 12, 7},        {"RawSignData", 19, 11},   {"CloseSession", 0, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(byDefault.Calls(row.name), row.byDefault);
        EXPECT_EQ(lean.Calls(row.name), row.lean);
    }
    EXPECT_EQ(byDefault.Total(), 235u);
    EXPECT_EQ(lean.Total(), 104u);
    std::printf("client flow: %zu driver calls by default, %zu lean\n", byDefault.Total(), lean.Total());
}

TEST_F(DriverCallPaths, AnSm2KeyWithTheOtherFileNamesGivesTheSameAnswers) {
    ASSERT_EQ(Install().driver->SetStore(Install().storeB.c_str()), 0);
    Flow byDefault(*Install().byDefault), lean(*Install().lean);
    ExpectSameFlow(byDefault, lean, Install().storeB, kPinB, false);
    for (const Step& step : lean.steps) EXPECT_TRUE(step.ok || step.name == "GetSignCert size") << step.name;
    EXPECT_EQ(lean.steps.back().name, "CloseSession");
    // Seal B 2's picture needs more than the 20480 bytes the size query answers: it is read once
    // all the same, in as many calls as a small one.
    ASSERT_GT(Install().gifsB[1].size(), 20480u);
    const struct {
        const char* name;
        std::size_t byDefault;
        std::size_t lean;
    } table[] = {
        {"GetSealInfo record", 19, 7},
        {"GetSealInfo size", 19, 7},
        {"GetSealInfo picture", 19, 7},
        {"RawSignData", 26, 15},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(byDefault.Calls(row.name), row.byDefault);
        EXPECT_EQ(lean.Calls(row.name), row.lean);
    }
}

// The driver presents another key between two exports of one session: every path reads the key
// that is plugged in now, whatever names it remembered.
TEST_F(DriverCallPaths, AKeySwappedBetweenTwoExportsIsReadCorrectly) {
    softkey::Bytes certA, certB;
    ASSERT_EQ(Install().a->store().LoadCertificate("KEY1", "APP1", "SIGN", true, certA), softkey::store::Status::Ok);
    ASSERT_EQ(Install().b->store().LoadCertificate("KEY2", "APP2", "SM2SIGN", true, certB), softkey::store::Status::Ok);
    const struct {
        const char* store;
        const char* serial;
        std::int32_t seals;
        const softkey::Bytes* cert;
        const char* pin;
        std::uint32_t signatureLength;
        const char* firstSeal;
        const char* holder;
        const std::vector<unsigned char>* firstPicture;
    } keys[] = {
        {"", kSerialA, 3, &certA, kPinA, 128, "seal A 1", "holder", &Install().gifsA[0]},
        {Install().storeB.c_str(), kSerialB, 2, &certB, kPinB, 128, "seal B 1", "other", &Install().gifsB[0]},
        {"", kSerialA, 3, &certA, kPinA, 128, "seal A 1", "holder", &Install().gifsA[0]},
    };
    for (ProductLibrary* library : {Install().byDefault.get(), Install().lean.get()}) {
        SCOPED_TRACE(library == Install().lean.get() ? "lean" : "default");
        ASSERT_EQ(Install().driver->SetStore(nullptr), 0);
        void* handle = nullptr;
        ASSERT_TRUE(library->Get<PFN_InitialSession>("InitialSession")(&handle));
        for (const auto& key : keys) {
            SCOPED_TRACE(key.serial);
            ASSERT_EQ(Install().driver->SetStore(key.store), 0);
            char serial[1024] = {};
            std::int32_t serialLength = 0;
            EXPECT_TRUE(library->Get<PFN_GetSerial>("GetSerial")(handle, serial, &serialLength));
            EXPECT_STREQ(serial, key.serial);
            EXPECT_EQ(library->Get<PFN_GetSealCount>("GetSealCount")(handle), key.seals);
            std::vector<unsigned char> record(220, 0);
            std::int32_t length = 0;
            ASSERT_TRUE(library->Get<PFN_GetSealInfo>("GetSealInfo")(handle, 1, 0, record.data(), &length));
            EXPECT_STREQ(reinterpret_cast<const char*>(record.data()) + 88, key.firstSeal);
            EXPECT_STREQ(reinterpret_cast<const char*>(record.data()) + 152, key.holder);
            std::vector<unsigned char> picture(20480, 0);
            ASSERT_TRUE(library->Get<PFN_GetSealInfo>("GetSealInfo")(handle, 1, 1, picture.data(), &length));
            picture.resize(static_cast<std::size_t>(length));
            EXPECT_EQ(picture, *key.firstPicture);
            std::vector<unsigned char> cert(10240, 0);
            std::uint32_t certLength = static_cast<std::uint32_t>(cert.size());
            ASSERT_TRUE(library->Get<PFN_GetSignCert>("GetSignCert")(handle, cert.data(), &certLength));
            cert.resize(certLength);
            EXPECT_EQ(softkey::Bytes(cert.begin(), cert.end()), *key.cert);
            EXPECT_TRUE(library->Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, key.pin));
            unsigned char signature[1024] = {};
            std::uint32_t signatureLength = sizeof(signature);
            const unsigned char data[] = "swapped";
            EXPECT_TRUE(library->Get<PFN_RawSignData>("RawSignData")(handle, data, sizeof(data), signature,
                                                                     &signatureLength));
            EXPECT_EQ(signatureLength, key.signatureLength);
        }
        library->Get<PFN_CloseSession>("CloseSession")(handle);
    }
}

}  // namespace
}  // namespace pj::testing
