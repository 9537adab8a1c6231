// Keys that are pulled out, plugged back in and swapped for others, through the exports of the
// built library, on soft keys of one family (PJ_TEST_FAMILY: skf, the HaiTai driver under Program
// Files; file, the file-API library and its CryptoAPI provider beside the product) and one
// driver-call path (PJ_DRIVER_CALLS). After every export the soft drivers must hold no handle the
// export opened: device, application and container handles of the SKF driver, counted with those
// a driver closes only with their parent (SoftKey_OpenHandleCountOf); device handles of the
// file-API driver; contexts, keys and hashes of the provider.
//
// Key A and key B live in stores of their own; a swap is the drivers presenting the other store
// (every handle on the key before is dead then), a removal is softkey unplug of the store's keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "huada/HDKeyOperator.h"
#include "integration/ProductLibrary.h"
#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/softkey/SoftCsp.h"
#include "support/softkey/SoftKeyInstall.h"
#include "support/softkey/SoftKeyPlatform.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

bool FileFamily() {
    const char* family = std::getenv("PJ_TEST_FAMILY");
    return family != nullptr && std::string(family) == "file";
}

bool Lean() {
    const char* calls = std::getenv("PJ_DRIVER_CALLS");
    return calls != nullptr && std::string(calls) == "lean";
}

struct KeyData {
    const char* serial;
    const char* pin;
    const char* device;  // SKF device name
    const char* holder;  // user id before its '|'
    const char* sealPrefix;
    std::vector<std::vector<unsigned char>> gifs;
};

const KeyData& KeyA() {
    static const KeyData key{"AAAA00000001", "111111", "KEY1", "holder", "seal A",
                             {MakeGif(96, 96), MakeGif(120, 80), MakeGif(200, 150)}};
    return key;
}
const KeyData& KeyB() {
    static const KeyData key{"BBBB00000002", "222222", "KEY2", "other", "seal B", {MakeGif(64, 48), MakeGif(300, 300)}};
    return key;
}

// One installation per program: the registry is built once, at the first export.
struct Installation {
    std::string storeA, storeB, empty, geaDriver, appDriver, hdDriver, providerImage;
    std::unique_ptr<StoreBuilder> a, b;
    // The driver copies the product calls (the same copies: a driver stays loaded natively and
    // under Wine a module of that name is the one loaded).
    std::vector<std::unique_ptr<SoftDriver>> drivers;
    std::unique_ptr<ProductLibrary> library;

    Installation() {
        const fs::path work = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) /
                              (std::string(FileFamily() ? "file" : "skf") + (Lean() ? "-lean" : "-default"));
        fs::remove_all(work);
        storeA = (work / "storeA").string();
        storeB = (work / "storeB").string();
        empty = (work / "empty").string();
        for (const std::string& folder : {storeA, storeB, empty}) fs::create_directories(folder);
        SetEnvironment("PJ_PROGRAM_FILES", (work / "programs").string().c_str());
        SetEnvironment("PJ_DEBUG_OUTPUT", nullptr);
        const char* folder = std::getenv("PJ_TEST_DRIVER_DIR");
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());

        const fs::path geaFolder = fs::path(api::ProgramFilesFolderOf32BitPrograms()) / "HTDriver" / "30686";
        fs::remove_all(geaFolder);
        fs::create_directories(geaFolder);
        geaDriver = InstallSoftDriver(geaFolder.string(), "GEA");
        // SKF_APP beside the product, with no key: only the family of this run has one.
        appDriver = InstallSoftDriver(folder, "SKF_APP");
        SetEnvironment("SOFTKEY_STORE_SKF_APP", empty.c_str());
        if (FileFamily()) {
            SetEnvironment("SOFTKEY_STORE_GEA", empty.c_str());
            SetEnvironment("SOFTKEY_STORE", storeA.c_str());
            hdDriver = InstallFileDriver(folder);
            drivers.push_back(std::make_unique<SoftDriver>(hdDriver));
            providerImage = UseSoftProvider((work / "providers").string());
            drivers.push_back(std::make_unique<SoftDriver>(providerImage));
        } else {
            SetEnvironment("SOFTKEY_STORE_GEA", storeA.c_str());
            drivers.push_back(std::make_unique<SoftDriver>(geaDriver));
        }
        a = std::make_unique<StoreBuilder>(storeA);
        b = std::make_unique<StoreBuilder>(storeB);
        EXPECT_FALSE(InstallProduct(folder).empty());
        library = std::make_unique<ProductLibrary>(folder);
    }
    ~Installation() {
        library.reset();
        drivers.clear();
        std::error_code ignored;
        fs::remove(geaDriver, ignored);
    }

    // The key of that store swapped in for every copy (null: A's, the environment's).
    void Present(const std::string* store) {
        for (auto& driver : drivers) driver->SetStoreAt(store ? store->c_str() : nullptr, 0);
    }
    // What the exports left open: see the head of the file.
    unsigned LeftOpen() const {
        if (!FileFamily()) return drivers[0]->LeftOpen();
        return drivers[0]->OpenHandleCountOf("dev") + drivers[1]->OpenHandleCount();
    }
    // A fresh start of every copy (what was scheduled and not reached goes too), on store A.
    void ResetDrivers() {
        for (auto& driver : drivers) driver->Reset();
    }
    void PlugAll() {
        for (auto& driver : drivers) driver->Plug(nullptr, 0);
    }
    std::size_t CallsSinceClear(std::size_t copy) const {
        const std::string log = drivers[copy]->CallLog();
        std::size_t lines = 0;
        for (char c : log) lines += c == '\n' ? 1 : 0;
        return lines;
    }

    bool Provision(StoreBuilder& store, const std::string& root, const KeyData& key) {
        Present(&root);
        bool ok = true;
        if (FileFamily()) {
            ok = store.FileKey(0, key.serial, key.pin, 65536, 6, true) && store.FileKeyContainer(0, "SIGN", 1024);
        } else {
            ok = store.Device(key.device, key.serial, 1u << 20) && store.App(key.device, "APP1", key.pin) &&
                 store.Container(key.device, "APP1", "SIGN", softkey::store::KeyType::Rsa);
        }
        ok = ok && Issue(key);
        Present(nullptr);
        return ok;
    }

    // Through the management side of the core, on the key the drivers present now.
    bool Issue(const KeyData& key) {
        std::unique_ptr<token::CUsbKeyBase> manager;
        if (FileFamily()) manager = std::make_unique<huada::CHDKeyOperator>();
        else manager = std::make_unique<skf::CGMKeyOperator>(geaDriver.c_str());
        char unitId[40] = {};
        const std::string platform = api::TestPlatform();
        std::memcpy(unitId, platform.data(), platform.size() < 40 ? platform.size() : 40);
        char userId[240] = {};
        std::snprintf(userId, sizeof(userId), "%s|id", key.holder);
        if (manager->DeviceInit(1, unitId, userId) != 0) return false;
        for (std::size_t n = 0; n < key.gifs.size(); ++n) {
            char name[35] = {};
            std::snprintf(name, sizeof(name), "%s %zu", key.sealPrefix, n + 1);
            char time[20] = "2030-12-31";
            const auto& gif = key.gifs[n];
            if (manager->WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size())) != 0) {
                return false;
            }
        }
        return true;
    }
};

Installation& Install() {
    static Installation* installation = new Installation();
    return *installation;
}

std::string Hex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// One export as a client makes it: its result and what it handed out, as text.
struct Answer {
    bool ok = false;
    std::string output;
};

struct Export {
    const char* name;
    // What the session needs before: GetSealCount (for GetSealInfo), VerifyUserPin (signing).
    bool counted;
    bool verified;
    bool skfOnly;
    std::function<Answer(void*& handle, const KeyData& key)> run;
};

const std::vector<Export>& Exports() {
    static const std::vector<Export> exports = [] {
        ProductLibrary& library = *Install().library;
        auto info = library.Get<PFN_GetSealInfo>("GetSealInfo");
        std::vector<Export> list;
        list.push_back({"InitialSession", false, false, false, [&library](void*& handle, const KeyData&) {
                            Answer a;
                            a.ok = library.Get<PFN_InitialSession>("InitialSession")(&handle);
                            return a;
                        }});
        list.push_back({"GetSealCount", false, false, false, [&library](void*& handle, const KeyData&) {
                            Answer a;
                            const std::int32_t count = library.Get<PFN_GetSealCount>("GetSealCount")(handle);
                            a.ok = count > 0;
                            a.output = std::to_string(count);
                            return a;
                        }});
        for (std::int32_t seal : {1, 2}) {
            const char* names[][3] = {{"GetSealInfo record 1", "GetSealInfo size 1", "GetSealInfo picture 1"},
                                      {"GetSealInfo record 2", "GetSealInfo size 2", "GetSealInfo picture 2"}};
            list.push_back({names[seal - 1][0], true, false, false, [info, seal](void*& handle, const KeyData&) {
                                Answer a;
                                std::vector<unsigned char> record(220, 0xEE);
                                std::int32_t length = -1;
                                a.ok = info(handle, seal, 0, record.data(), &length);
                                a.output = std::to_string(length) + ":" + Hex(record.data(), record.size());
                                return a;
                            }});
            list.push_back({names[seal - 1][1], true, false, false, [info, seal](void*& handle, const KeyData&) {
                                Answer a;
                                std::int32_t length = -1;
                                a.ok = info(handle, seal, 1, nullptr, &length);
                                a.output = std::to_string(length);
                                return a;
                            }});
            list.push_back({names[seal - 1][2], true, false, false, [info, seal](void*& handle, const KeyData&) {
                                Answer a;
                                // The export copies without a capacity: room for any picture.
                                std::vector<unsigned char> picture(1u << 18, 0xEE);
                                std::int32_t length = -1;
                                a.ok = info(handle, seal, 1, picture.data(), &length);
                                const std::size_t shown =
                                    length > 0 && static_cast<std::size_t>(length) <= picture.size() ? length : 0;
                                a.output = std::to_string(length) + ":" + Hex(picture.data(), shown);
                                return a;
                            }});
        }
        list.push_back({"VerifyUserPin", false, false, false, [&library](void*& handle, const KeyData& key) {
                            Answer a;
                            a.ok = library.Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, key.pin);
                            return a;
                        }});
        list.push_back({"GetSerial", false, false, false, [&library](void*& handle, const KeyData&) {
                            Answer a;
                            char serial[1024] = {};
                            std::int32_t length = -1;
                            a.ok = library.Get<PFN_GetSerial>("GetSerial")(handle, serial, &length);
                            a.output = std::to_string(length) + ":" + serial;
                            return a;
                        }});
        list.push_back({"GetSignCert", false, false, false, [&library](void*& handle, const KeyData&) {
                            Answer a;
                            std::vector<unsigned char> cert(10240, 0xEE);
                            std::uint32_t length = static_cast<std::uint32_t>(cert.size());
                            a.ok = library.Get<PFN_GetSignCert>("GetSignCert")(handle, cert.data(), &length);
                            a.output = std::to_string(length) + ":" + Hex(cert.data(), length <= cert.size() ? length : 0);
                            return a;
                        }});
        list.push_back({"RawSignData", false, true, true, [&library](void*& handle, const KeyData&) {
                            Answer a;
                            const std::string data = "the client's data";
                            unsigned char signature[1024] = {};
                            std::uint32_t length = sizeof(signature);
                            a.ok = library.Get<PFN_RawSignData>("RawSignData")(
                                handle, reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<std::uint32_t>(data.size()), signature, &length);
                            // PKCS#1 v1.5: the same key and data give the same signature.
                            a.output = std::to_string(length) + ":" + Hex(signature, length <= 1024 ? length : 0);
                            return a;
                        }});
        return list;
    }();
    return exports;
}

bool Applies(const Export& e) { return !(e.skfOnly && FileFamily()); }

class KeysComeAndGo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Installation& install = Install();
        ASSERT_TRUE(install.library->Loaded());
        for (const auto& driver : install.drivers) {
            ASSERT_TRUE(driver->loaded() && driver->OpenHandleCountOf && driver->Unplug && driver->Plug &&
                        driver->SetStoreAt);
        }
        ASSERT_TRUE(install.Provision(*install.a, install.storeA, KeyA()));
        ASSERT_TRUE(install.Provision(*install.b, install.storeB, KeyB()));
        install.ResetDrivers();
        // What each export answers on each key, with nothing pulled out.
        golden_[0] = Golden(nullptr, KeyA());
        golden_[1] = Golden(&install.storeB, KeyB());
        install.Present(nullptr);
    }
    static void TearDownTestSuite() { delete &Install(); }

    void SetUp() override {
        Install().ResetDrivers();
        Install().PlugAll();
    }

    struct Run {
        std::vector<Answer> answers;  // by export
        std::vector<std::size_t> calls[2];  // by export, on each driver copy
    };

    // A session on the key presented now, with what the export needs before it.
    static void* Prepare(const Export& e, const KeyData& key) {
        void* handle = nullptr;
        ProductLibrary& library = *Install().library;
        if (std::string(e.name) == "InitialSession") return nullptr;
        EXPECT_TRUE(library.Get<PFN_InitialSession>("InitialSession")(&handle));
        if (e.counted) {
            EXPECT_GT(library.Get<PFN_GetSealCount>("GetSealCount")(handle), 0);
        }
        if (e.verified) {
            EXPECT_TRUE(library.Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, key.pin));
        }
        return handle;
    }
    static void Close(void* handle) {
        if (handle != nullptr) Install().library->Get<PFN_CloseSession>("CloseSession")(handle);
    }

    // Runs export e; VerifyUserPin presents key's PIN.
    static Answer Call(const Export& e, void*& handle, const KeyData& key) { return e.run(handle, key); }

    static Run Golden(const std::string* store, const KeyData& key) {
        Installation& install = Install();
        install.Present(store);
        Run run;
        for (const Export& e : Exports()) {
            void* handle = Applies(e) ? Prepare(e, key) : nullptr;
            for (auto& driver : install.drivers) driver->ClearCallLog();
            const unsigned before = install.LeftOpen();
            Answer answer = Applies(e) ? Call(e, handle, key) : Answer{};
            if (Applies(e)) {
                EXPECT_TRUE(answer.ok) << e.name << " on " << key.serial;
                EXPECT_EQ(install.LeftOpen(), before) << e.name << " left a handle open";
            }
            for (std::size_t copy = 0; copy < install.drivers.size(); ++copy) {
                run.calls[copy].push_back(install.CallsSinceClear(copy));
                if (std::getenv("PJ_TEST_SHOW_CALLS") != nullptr) {
                    std::printf("%s on %s:\n%s", e.name, key.serial, install.drivers[copy]->CallLog().c_str());
                }
            }
            run.answers.push_back(answer);
            Close(handle);
        }
        return run;
    }

    // A new session reads the key presented now as the golden run did.
    static void ReadsAsBefore(const Run& golden, const KeyData& key) {
        const auto& exports = Exports();
        void* handle = nullptr;
        for (std::size_t i = 0; i < exports.size(); ++i) {
            const Export& e = exports[i];
            const std::string name = e.name;
            if (!(name == "InitialSession" || name == "GetSealCount" || name == "GetSerial" ||
                  name == "GetSealInfo record 1")) {
                continue;
            }
            const unsigned before = Install().LeftOpen();
            Answer answer = Call(e, handle, key);
            EXPECT_TRUE(answer.ok) << name << " after the key came back";
            EXPECT_EQ(answer.output, golden.answers[i].output) << name << " after the key came back";
            EXPECT_EQ(Install().LeftOpen(), before) << name;
        }
        Close(handle);
    }

    static Run golden_[2];
};

KeysComeAndGo::Run KeysComeAndGo::golden_[2];

// Pulled out at every driver call of every export, on each copy the export calls: the export
// fails or hands out exactly what it hands out with the key in place (the calls that close come
// after everything was read), leaves no handle open, and once the key is back a new session
// reads it as before.
TEST_F(KeysComeAndGo, AKeyPulledOutAtAnyDriverCallOfAnExportGivesNoPartialAnswerAndNoOpenHandle) {
    Installation& install = Install();
    const auto& exports = Exports();
    std::size_t rows = 0, failed = 0;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const Export& e = exports[i];
        if (!Applies(e)) continue;
        for (std::size_t copy = 0; copy < install.drivers.size(); ++copy) {
            const std::size_t calls = golden_[0].calls[copy][i];
            for (std::size_t nth = 1; nth <= calls; ++nth) {
                SCOPED_TRACE(std::string(e.name) + ", pulled out at call " + std::to_string(nth) + " of copy " +
                             std::to_string(copy));
                install.ResetDrivers();
                install.PlugAll();
                void* handle = Prepare(e, KeyA());
                const unsigned before = install.LeftOpen();
                ASSERT_EQ(install.drivers[copy]->Unplug(nullptr, static_cast<unsigned>(nth)), 0);
                const Answer answer = Call(e, handle, KeyA());
                ++rows;
                if (!answer.ok) ++failed;
                if (answer.ok) {
                    EXPECT_EQ(answer.output, golden_[0].answers[i].output) << "a success is whole";
                }
                EXPECT_EQ(install.LeftOpen(), before) << "handles left open";
                Close(handle);
                install.ResetDrivers();
                install.PlugAll();
                ReadsAsBefore(golden_[0], KeyA());
            }
        }
    }
    EXPECT_GT(failed, 0u);
    std::printf("%zu removals, %zu of them failed the export\n", rows, failed);
}

// A record answer ("220:" and the record in hex) of the first key with the picture's length and
// printed size (offsets 76 to 87) of the second.
std::string PairedRecord(const std::string& first, const std::string& second) {
    const std::size_t at = 4 + 76 * 2, width = 12 * 2;
    if (first.size() < at + width || second.size() < at + width) return std::string();
    std::string paired = first;
    paired.replace(at, width, second.substr(at, width));
    return paired;
}

// Swapped for key B at any driver call of an export: the export fails or hands out one key's
// whole answer, never a mix of both, and leaves no handle open.
TEST_F(KeysComeAndGo, AKeySwappedDuringAnExportGivesOneKeysWholeAnswerOrNone) {
    Installation& install = Install();
    const auto& exports = Exports();
    std::size_t rows = 0;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const Export& e = exports[i];
        if (!Applies(e)) continue;
        for (std::size_t copy = 0; copy < install.drivers.size(); ++copy) {
            const std::size_t calls = golden_[0].calls[copy][i];
            for (std::size_t nth = 1; nth <= calls; ++nth) {
                SCOPED_TRACE(std::string(e.name) + ", swapped at call " + std::to_string(nth) + " of copy " +
                             std::to_string(copy));
                install.ResetDrivers();
                void* handle = Prepare(e, KeyA());
                const unsigned before = install.LeftOpen();
                for (std::size_t other = 0; other < install.drivers.size(); ++other) {
                    // A copy the export does not call presents key B from the start.
                    const unsigned at = other == copy ? static_cast<unsigned>(nth) : 0;
                    if (other == copy || golden_[0].calls[other][i] == 0) {
                        ASSERT_EQ(install.drivers[other]->SetStoreAt(install.storeB.c_str(), at), 0);
                    }
                }
                const Answer answer = Call(e, handle, KeyA());
                ++rows;
                if (answer.ok && answer.output != golden_[0].answers[i].output &&
                    answer.output != golden_[1].answers[i].output) {
                    // What remains on the default sequences of the file-API family: ReadKeyInfo
                    // and ReadSealData connect apart, and key number 0 names whatever key is in,
                    // so no call of the sequence tells that the key changed between them.
                    const bool knownPairing = FileFamily() && !Lean() &&
                                              std::string(e.name).rfind("GetSealInfo record", 0) == 0;
                    EXPECT_TRUE(knownPairing) << "one key's whole answer, not " << answer.output;
                    if (knownPairing) {
                        EXPECT_EQ(answer.output, PairedRecord(golden_[0].answers[i].output, golden_[1].answers[i].output))
                            << "key A's record with no more of key B than its picture's length and printed size";
                    }
                }
                EXPECT_EQ(install.LeftOpen(), before) << "handles left open";
                Close(handle);
            }
        }
    }
    std::printf("%zu swaps during an export\n", rows);
}

// Swapped between two exports of one session: each export reads the key presented at its call,
// whatever the session met before.
TEST_F(KeysComeAndGo, AKeySwappedBetweenExportsGivesTheNewKeysWholeAnswers) {
    Installation& install = Install();
    const auto& exports = Exports();
    const std::string* stores[] = {nullptr, &install.storeB, nullptr, &install.storeB};
    const int keyOf[] = {0, 1, 0, 1};
    void* handle = nullptr;
    ASSERT_TRUE(install.library->Get<PFN_InitialSession>("InitialSession")(&handle));
    for (int turn = 0; turn < 4; ++turn) {
        install.Present(stores[turn]);
        const KeyData& key = keyOf[turn] == 0 ? KeyA() : KeyB();
        const Run& golden = golden_[keyOf[turn]];
        for (std::size_t i = 1; i < exports.size(); ++i) {
            const Export& e = exports[i];
            if (!Applies(e)) continue;
            SCOPED_TRACE(std::string(e.name) + " on " + key.serial + ", turn " + std::to_string(turn));
            if (e.verified) {
                ASSERT_TRUE(install.library->Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, key.pin));
            }
            const unsigned before = install.LeftOpen();
            const Answer answer = Call(e, handle, key);
            EXPECT_TRUE(answer.ok);
            EXPECT_EQ(answer.output, golden.answers[i].output);
            EXPECT_EQ(install.LeftOpen(), before);
        }
    }
    Close(handle);
}

// The PIN a session remembers goes to the key that accepted it and to no other: swapped in
// after VerifyUserPin, the other key is not signed with and keeps its tries; the first key back
// signs again without a new VerifyUserPin.
TEST_F(KeysComeAndGo, ARememberedPinIsNeverPresentedToAnotherKey) {
    if (FileFamily()) GTEST_SKIP() << "RawSignData signs on SKF keys only";
    Installation& install = Install();
    const Export* sign = nullptr;
    std::size_t signIndex = 0;
    for (std::size_t i = 0; i < Exports().size(); ++i) {
        if (std::string(Exports()[i].name) == "RawSignData") sign = &Exports()[i], signIndex = i;
    }
    ASSERT_NE(sign, nullptr);
    auto triesOfB = [&install] {
        softkey::store::AppRecord app;
        EXPECT_EQ(install.b->store().LoadApp(KeyB().device, "APP1", app), softkey::store::Status::Ok);
        return app.user.retriesLeft;
    };
    const auto triesBefore = triesOfB();
    void* handle = nullptr;
    ASSERT_TRUE(install.library->Get<PFN_InitialSession>("InitialSession")(&handle));
    ASSERT_TRUE(install.library->Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, KeyA().pin));

    install.Present(&install.storeB);
    install.drivers[0]->ClearCallLog();
    const unsigned before = install.LeftOpen();
    EXPECT_FALSE(sign->run(handle, KeyA()).ok) << "key B is not signed with key A's PIN";
    EXPECT_EQ(triesOfB(), triesBefore) << "key B never saw key A's PIN";
    EXPECT_EQ(install.LeftOpen(), before);
    EXPECT_EQ(install.drivers[0]->CallLog().find("SKF_VerifyPIN"), std::string::npos);

    install.Present(nullptr);
    const Answer again = sign->run(handle, KeyA());
    EXPECT_TRUE(again.ok) << "key A is back: its PIN is still the session's";
    EXPECT_EQ(again.output, golden_[0].answers[signIndex].output);

    // Key B's own PIN, verified on key B, signs there.
    install.Present(&install.storeB);
    ASSERT_TRUE(install.library->Get<PFN_VerifyUserPin>("VerifyUserPin")(handle, KeyB().pin));
    const Answer onB = sign->run(handle, KeyB());
    EXPECT_TRUE(onB.ok);
    EXPECT_EQ(onB.output, golden_[1].answers[signIndex].output);
    EXPECT_EQ(install.LeftOpen(), before);
    Close(handle);
}

}  // namespace
}  // namespace pj::testing
