// The registry: selection order, kind derivation, session records and close routing, with
// scripted operators in place of real keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/BuiltInDrivers.h"
#include "api/UsbKeyFactory.h"
#include "platform/Platform.h"
#include "support/ScriptedKey.h"
#include "support/TraceCapture.h"

namespace pj::api {
namespace {

using pj::testing::CallLog;
using pj::testing::ScriptedKey;

// Describes one scripted key: the name that prefixes its log entries, whether it answers as
// present, and the provider name from which the registry derives the session's kind.
struct KeySpec {
    const char* name;
    bool present;
    const char* provider;
};

// Builds a registry over scripted keys; the raw pointers stay valid as long as the registry.
struct Fixture {
    // Declared before the registry so that it is destroyed after it: the keys hold a pointer to
    // this log and write to it even while being destroyed.
    CallLog log;
    std::vector<ScriptedKey*> keys;
    std::unique_ptr<CUsbKeyFactory> registry;

    explicit Fixture(const std::vector<KeySpec>& specs) {
        // The lambda captures the specs by reference, which is sound because the registry calls
        // its source while it is being constructed, when the caller's list still exists.
        registry = std::make_unique<CUsbKeyFactory>([&] {
            CUsbKeyFactory::OperatorList list;
            for (const KeySpec& spec : specs) {
                auto key = std::make_unique<ScriptedKey>(spec.name, &log);
                key->present = spec.present;
                key->providerName = spec.provider;
                // The raw pointer is taken before ownership moves into the list, so tests can
                // change a key's presence later and compare operators by address.
                keys.push_back(key.get());
                list.push_back(std::move(key));
            }
            return list;
        });
    }
};

// These names serve twice: as input for scripted keys, where they decide the session's kind, and
// as the names expected of the built-in operators in the last test.
constexpr const char* kHaiTaiName = "HaiTai Cryptographic Service Provider 30686";
constexpr const char* kSkfAppName = "HSIC SKF CSP For HD Provider";
constexpr const char* kHuadaName = "CIDC Cryptographic Service Provider For CFCA v1.0";

TEST(Registry, WithoutOperatorsInitialSessionFailsAndLeavesTheHandle) {
    pj::testing::TraceCapture traces(pj::testing::ScratchFolder("registry-empty") + "/trace.log");
    CUsbKeyFactory registry(CUsbKeyFactory::OperatorSource{});
    // An arbitrary non-null value, never dereferenced; it shows that a failed call does not
    // overwrite the caller's handle.
    void* handle = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(registry.InitialSession(&handle), 0);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1234));
    pj::testing::ExpectTraceLines(traces, (std::vector<std::string>{
                                  "CUsbKeyFactory::CUsbKeyFactory-------1",
                                  "CUsbKeyFactory::CUsbKeyFactory-------2",
                                  "CUsbKeyFactory::InitialSession--------0",
                                  "CUsbKeyFactory::InitialSession--------1",
                                  "CUsbKeyFactory::GetInstance--------1",
                                  "CUsbKeyFactory::GetInstance--------1.1",
                              }));
}

// Two keys are present, and list order decides between them. The log ends at skfapp, so huada was
// not even asked.
TEST(Registry, SelectsTheFirstPresentOperatorAndAsksNoFurther) {
    Fixture f({{"haitai", false, kHaiTaiName}, {"skfapp", true, kSkfAppName}, {"huada", true, kHuadaName}});
    void* handle = nullptr;
    ASSERT_EQ(f.registry->InitialSession(&handle), 1);
    EXPECT_EQ(f.log, (CallLog{"haitai.IsExist", "skfapp.IsExist"}));
    EXPECT_EQ(f.registry->SelectedOperator(), f.keys[1]);
    token::SessionContext* session = f.registry->FindSession(handle);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->providerKind, token::kSkfApp);
    EXPECT_EQ(session->keyOperator, f.keys[1]);
}

TEST(Registry, OnlyTheLastKeyPresentIsFoundAfterAskingEveryOperatorInOrder) {
    Fixture f({{"haitai", false, kHaiTaiName}, {"skfapp", false, kSkfAppName}, {"huada", true, kHuadaName}});
    void* handle = nullptr;
    ASSERT_EQ(f.registry->InitialSession(&handle), 1);
    EXPECT_EQ(f.log, (CallLog{"haitai.IsExist", "skfapp.IsExist", "huada.IsExist"}));
    EXPECT_EQ(f.registry->FindSession(handle)->providerKind, token::kHuada);
}

TEST(Registry, NoKeyPresentFailsAndKeepsThePreviousSelection) {
    Fixture f({{"haitai", true, kHaiTaiName}, {"skfapp", false, kSkfAppName}});
    void* first = nullptr;
    ASSERT_EQ(f.registry->InitialSession(&first), 1);
    // The key is withdrawn after the first selection, so the second search finds nothing. It must
    // fail without touching the handle, and SelectedOperator still returns the earlier key rather
    // than null.
    f.keys[0]->present = false;
    void* second = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(f.registry->InitialSession(&second), 0);
    EXPECT_EQ(second, reinterpret_cast<void*>(0x77));
    EXPECT_EQ(f.registry->SelectedOperator(), f.keys[0]);
}

// The kind does not need the whole provider name to match: the HaiTai name with " v2" added still
// gives kHaiTai. An empty name gives kUnmatched and no branch line, yet the session is still
// opened.
TEST(Registry, KindComesFromTheProviderNameAndTracesItsBranch) {
    struct Case {
        const char* provider;
        std::int32_t kind;
        const char* branchLine;  // null: no line
    } cases[] = {
        {kHuadaName, token::kHuada, "CUsbKeyFactory::InitialSession--------4"},
        {kSkfAppName, token::kSkfApp, "CUsbKeyFactory::InitialSession--------6"},
        {kHaiTaiName, token::kHaiTai, "CUsbKeyFactory::InitialSession--------6"},
        {"HaiTai Cryptographic Service Provider 30686 v2", token::kHaiTai, "CUsbKeyFactory::InitialSession--------6"},
        {"", token::kUnmatched, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        Fixture f({{"key", true, c.provider}});
        // Capture starts after the fixture is built, so the constructor's trace lines are not
        // among those expected.
        pj::testing::TraceCapture traces(pj::testing::ScratchFolder("registry-kind") + "/trace.log");
        void* handle = nullptr;
        ASSERT_EQ(f.registry->InitialSession(&handle), 1);
        EXPECT_EQ(f.registry->FindSession(handle)->providerKind, c.kind);
        std::vector<std::string> expected = {
            "CUsbKeyFactory::InitialSession--------0", "CUsbKeyFactory::InitialSession--------1",
            "CUsbKeyFactory::GetInstance--------1",    "CUsbKeyFactory::GetInstance--------2",
            "CUsbKeyFactory::InitialSession--------2",
        };
        // The branch line, if there is one, comes last, after the operator has been selected.
        if (c.branchLine != nullptr) expected.push_back(c.branchLine);
        pj::testing::ExpectTraceLines(traces, expected);
    }
}

// The SKF application and HaiTai kinds both close through CloseDevice but trace different lines.
// Huada goes through DisconnectDevice, and so does a provider name that is none of the three, with
// the same trace line.
TEST(Registry, CloseSessionRoutesByKind) {
    struct Case {
        const char* provider;
        const char* expectedCall;
        const char* traceLine;
    } cases[] = {
        {kSkfAppName, "key.CloseDevice", "CUsbKeyFactory::CloseSession---------------1.4"},
        {kHaiTaiName, "key.CloseDevice", "CUsbKeyFactory::CloseSession---------------1.2"},
        {kHuadaName, "key.DisconnectDevice", "CUsbKeyFactory::CloseSession---------------1.3"},
        {"some other provider", "key.DisconnectDevice", "CUsbKeyFactory::CloseSession---------------1.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        Fixture f({{"key", true, c.provider}});
        void* handle = nullptr;
        ASSERT_EQ(f.registry->InitialSession(&handle), 1);
        // Removes the IsExist entry left by InitialSession, so the log holds only what
        // CloseSession calls.
        f.log.clear();
        pj::testing::TraceCapture traces(pj::testing::ScratchFolder("registry-close") + "/trace.log");
        f.registry->CloseSession(*f.registry->FindSession(handle));
        EXPECT_EQ(f.log, (CallLog{c.expectedCall}));
        pj::testing::ExpectTraceLines(traces, (std::vector<std::string>{c.traceLine}));
        // The record outlives CloseSession.
        EXPECT_NE(f.registry->FindSession(handle), nullptr);
    }
}

// Withdrawing the first key makes the second InitialSession choose the other one. The first
// session must still point to its own operator, so calls on a session have to use its keyOperator
// and not the registry's current selection.
TEST(Registry, SessionsKeepTheirOwnOperatorAcrossLaterSelections) {
    Fixture f({{"haitai", true, kHaiTaiName}, {"skfapp", true, kSkfAppName}});
    void* first = nullptr;
    ASSERT_EQ(f.registry->InitialSession(&first), 1);
    f.keys[0]->present = false;
    void* second = nullptr;
    ASSERT_EQ(f.registry->InitialSession(&second), 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(f.registry->FindSession(first)->keyOperator, f.keys[0]);
    EXPECT_EQ(f.registry->FindSession(second)->keyOperator, f.keys[1]);
}

// Handles are matched by exact value. Null, the address of an unrelated variable and an address
// one byte past a real handle all give null, so a caller can pass any pointer and test the result.
TEST(Registry, AnswersOnlyForHandlesItIssued) {
    Fixture f({{"key", true, kHaiTaiName}});
    void* handle = nullptr;
    ASSERT_EQ(f.registry->InitialSession(&handle), 1);
    int unrelated = 0;
    EXPECT_EQ(f.registry->FindSession(nullptr), nullptr);
    EXPECT_EQ(f.registry->FindSession(&unrelated), nullptr);
    EXPECT_EQ(f.registry->FindSession(static_cast<char*>(handle) + 1), nullptr);
}

TEST(Registry, EverySessionOfManyIsFoundAndClosedOnesStayFound) {
    Fixture f({{"haitai", true, kHaiTaiName}, {"huada", true, kHuadaName}});
    std::vector<void*> handles;
    for (int n = 0; n < 3000; ++n) {
        // Every tenth session finds only the second key, so records differ.
        f.keys[0]->present = n % 10 != 0;
        void* handle = nullptr;
        ASSERT_EQ(f.registry->InitialSession(&handle), 1);
        handles.push_back(handle);
        if (n % 7 == 0) f.registry->CloseSession(*f.registry->FindSession(handle));
    }
    for (std::size_t n = 0; n < handles.size(); ++n) {
        token::SessionContext* session = f.registry->FindSession(handles[n]);
        ASSERT_NE(session, nullptr) << n;
        EXPECT_EQ(static_cast<void*>(session), handles[n]);
        EXPECT_EQ(session->keyOperator, f.keys[n % 10 != 0 ? 0 : 1]) << n;
        EXPECT_EQ(f.registry->FindSession(static_cast<char*>(handles[n]) + 1), nullptr);
    }
}

// The reverse order has to be the registry's own doing, since a vector promises no order in which
// it destroys its elements.
TEST(Registry, AddsOperatorsWithTheirDeviceNamesAndDestroysThemInReverseOrder) {
    pj::testing::TraceCapture traces(pj::testing::ScratchFolder("registry-add") + "/trace.log");
    // Lives outside the inner block because the destroy entries are written when the registry goes
    // out of scope there.
    CallLog log;
    {
        CUsbKeyFactory registry([&] {
            CUsbKeyFactory::OperatorList list;
            for (const char* name : {"first", "second", "third"}) {
                auto key = std::make_unique<ScriptedKey>(name, &log);
                // Only the third key gets a device name, so the first two trace the message with
                // nothing after its colon.
                if (std::string(name) == "third") key->deviceName = "华大UsbKey";
                list.push_back(std::move(key));
            }
            return list;
        });
        // Checked while the registry is still alive, so the lines come from construction alone:
        // one for each operator, between the constructor's two.
        pj::testing::ExpectTraceLines(traces, (std::vector<std::string>{
                                      "CUsbKeyFactory::CUsbKeyFactory-------1",
                                      "【设备类工厂】添加一个新设备：",
                                      "【设备类工厂】添加一个新设备：",
                                      "【设备类工厂】添加一个新设备：华大UsbKey",
                                      "CUsbKeyFactory::CUsbKeyFactory-------2",
                                  }));
    }
    EXPECT_EQ(log, (CallLog{"third.destroy", "second.destroy", "first.destroy"}));
}

TEST(Registry, BuildsTheBuiltInOperatorsFromTheDriverListInItsOrder) {
    // The HaiTai driver sits under the folder of 32-bit programs on 64-bit systems.
    const int architecture = platform::NativeProcessorArchitecture();
    const std::string folder = platform::ProgramFilesFolder(
        architecture == 6 || architecture == 9 ? platform::ProgramFilesKind::X86 : platform::ProgramFilesKind::Native);
    const std::vector<BuiltInDriver> drivers = BuiltInDrivers();
    ASSERT_EQ(drivers.size(), 3u);
    EXPECT_EQ(drivers[0].family, DriverFamily::Skf);
    EXPECT_EQ(drivers[0].location, DriverLocation::ProgramFiles);
    EXPECT_EQ(drivers[0].path, folder + "\\HTDriver\\30686\\GEA.dll");
    EXPECT_EQ(drivers[1].family, DriverFamily::Skf);
    EXPECT_EQ(drivers[1].location, DriverLocation::LibrarySearch);
    EXPECT_EQ(drivers[1].path, "SKF_APP.dll");
    EXPECT_EQ(drivers[2].family, DriverFamily::Huada);
    EXPECT_EQ(drivers[2].location, DriverLocation::LibrarySearch);
    EXPECT_EQ(drivers[2].path, "HD_HardAPI.dll");

    pj::testing::TraceCapture traces(pj::testing::ScratchFolder("registry-built-in") + "/trace.log");
    const CUsbKeyFactory::OperatorList operators = BuildBuiltInOperators();
    // Only the path that depends on this machine is traced; the Huada operator tells of its
    // construction (here without its library, which this program's search path does not hold).
    pj::testing::ExpectTraceLines(
        traces, (std::vector<std::string>{drivers[0].path, "SKF_HardSDK.dll.dll加载失败......", "构造函数"}));
    ASSERT_EQ(operators.size(), drivers.size());
    EXPECT_STREQ(operators[0]->GetProviderName(), kHaiTaiName);
    EXPECT_STREQ(operators[1]->GetProviderName(), kSkfAppName);
    EXPECT_STREQ(operators[2]->GetProviderName(), kHuadaName);
}

}  // namespace
}  // namespace pj::api
