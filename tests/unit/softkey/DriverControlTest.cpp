// The control interface: call log, injected failures, latency, store choice per driver name,
// and the variants built without chosen exports.
#include <cstring>
#include <functional>

#include "DriverFixture.h"
#include "store/Files.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

class Control : public DriverTest {
protected:
    void Env(const std::string& name, const std::string& value) { environment_.Set(name, value); }
    ScopedEnvironment environment_;
};

TEST_F(Control, EachCallIsOneLogLineWithItsArgumentsAndResult) {
    StandardKey();
    skf().ClearCallLog();
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ULONG len = 0;
    skf().SKF_ReadFile(app, Text("NOPE"), 4, 16, nullptr, &(len = 7));
    skf().SKF_DisConnectDev(dev);
    std::vector<std::string> lines = Lines(skf().CallLog());
    ASSERT_EQ(4u, lines.size()) << skf().CallLog();
    EXPECT_EQ("[SOFTSKF] SKF_ConnectDev(szName=\"KEY1\", phDev=buf) = 0x00000000", lines[0]);
    EXPECT_NE(std::string::npos, lines[1].find("SKF_OpenApplication(hDev=dev"));
    EXPECT_NE(std::string::npos,
              lines[2].find("SKF_ReadFile(hApplication=app") );
    EXPECT_NE(std::string::npos,
              lines[2].find("szFileName=\"NOPE\", ulOffset=4, ulSize=16, pbOutData=null, pulOutLen=7) = 0x0A000031"));
    EXPECT_NE(std::string::npos, lines[3].find("SKF_DisConnectDev(hDev=dev"));

    skf().ClearCallLog();
    EXPECT_EQ("", skf().CallLog());
}

TEST_F(Control, ReadingTheLogIntoASmallBufferCutsItAndTerminates) {
    StandardKey();
    skf().ClearCallLog();
    ULONG size = 0;
    skf().SKF_EnumDev(1, nullptr, &size);
    const std::size_t total = skf().ReadCallLog(nullptr, 0);
    ASSERT_GT(total, 10u);
    char buf[11];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(total, skf().ReadCallLog(buf, sizeof buf));
    EXPECT_EQ(std::string("[SOFTSKF] "), std::string(buf));
}

TEST_F(Control, PinsAreLoggedAsStarsOnlyInMemoryAndInTheLogFile) {
    StandardKey();
    const std::string file = FreshDir(CurrentTestName() + "_log") + "/calls.log";
    Env("SOFTKEY_CALL_LOG", file);
    skf().ClearCallLog();
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    VerifyUser(app, "987-wrong");
    VerifyUser(app, "123456");
    HAPPLICATION created = nullptr;
    skf().SKF_CreateApplication(dev, Text("NEWAPP"), Text("adm-4711"), 3, Text("usr-0815"), 3, 0xFF, &created);
    skf().SKF_DisConnectDev(dev);

    std::string fromFile;
    ASSERT_TRUE(softkey::store::ReadWhole(file, fromFile));
    for (const std::string& log : {skf().CallLog(), fromFile}) {
        EXPECT_NE(std::string::npos, log.find("SKF_VerifyPIN(hApplication=app")) << log;
        EXPECT_NE(std::string::npos, log.find("ulPINType=1, szPIN=***, pulRetryCount=buf) = 0x0A000024")) << log;
        EXPECT_NE(std::string::npos, log.find("szAdminPin=***")) << log;
        EXPECT_NE(std::string::npos, log.find("szUserPin=***")) << log;
        for (const char* pin : {"987-wrong", "123456", "adm-4711", "usr-0815"}) {
            EXPECT_EQ(std::string::npos, log.find(pin)) << pin;
        }
    }
    EXPECT_EQ(Lines(skf().CallLog()), Lines(fromFile));
}

TEST_F(Control, FailsTheNthCallOfANamedFunctionCountedFromNow) {
    StandardKey();
    ASSERT_TRUE(builder().File("KEY1", "APP1", "F", "abc"));
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    BYTE buf[8];
    ULONG len = 0;
    auto read = [&] { return skf().SKF_ReadFile(app, Text("F"), 0, 3, buf, &(len = sizeof buf)); };
    EXPECT_EQ(SAR_OK, read()) << "calls before the request do not count";
    ASSERT_EQ(0, skf().FailCall("SKF_ReadFile", 2, 0x0A000007));
    skf().ClearCallLog();
    EXPECT_EQ(SAR_OK, read());
    len = 99;
    EXPECT_EQ(0x0A000007u, skf().SKF_ReadFile(app, Text("F"), 0, 3, buf, &len));
    EXPECT_EQ(99u, len) << "an injected failure does nothing else";
    EXPECT_EQ(SAR_OK, read()) << "only the n-th call fails";
    std::vector<std::string> lines = Lines(skf().CallLog());
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[1].find("= 0x0A000007 injected"));
    EXPECT_EQ(std::string::npos, lines[2].find("injected"));

    ASSERT_EQ(0, skf().FailCall("SKF_GetFileInfo", 0, SAR_FAIL));
    FILEATTRIBUTE attr;
    EXPECT_EQ(SAR_FAIL, skf().SKF_GetFileInfo(app, Text("F"), &attr));
    EXPECT_EQ(SAR_FAIL, skf().SKF_GetFileInfo(app, Text("F"), &attr)) << "n = 0 fails every call";
    skf().Reset();
    ASSERT_EQ(0, skf().SetStore(root().c_str()));
    EXPECT_EQ(SAR_OK, skf().SKF_GetFileInfo(app, Text("F"), &attr)) << "until the reset";
    EXPECT_EQ(-1, skf().FailCall(nullptr, 1, SAR_FAIL));
    skf().SKF_DisConnectDev(dev);
}

// Success with a faulty output: nothing written, length 0, length cut to half.
TEST_F(Control, HostileCallsAnswerSuccessWithAFaultyOutput) {
    StandardKey();
    ASSERT_TRUE(builder().File("KEY1", "APP1", "F", "abcdefgh"));
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    struct Case {
        unsigned mode;
        ULONG length;
        const char* bytes;
    } cases[] = {
        {1, 16, "--------"},  // nothing: the buffer and the length as they came in
        {2, 0, "abcdefgh"},   // zero: the work done, length 0
        {3, 4, "abcdefgh"},   // short: the work done, half the length
    };
    for (const Case& c : cases) {
        BYTE buf[8];
        std::memset(buf, '-', sizeof buf);
        ULONG len = 16;
        ASSERT_EQ(0, skf().HostileCall("SKF_ReadFile", 1, c.mode)) << c.mode;
        EXPECT_EQ(SAR_OK, skf().SKF_ReadFile(app, Text("F"), 0, 8, buf, &len)) << c.mode;
        EXPECT_EQ(c.length, len) << c.mode;
        EXPECT_EQ(std::string(c.bytes), std::string(reinterpret_cast<char*>(buf), sizeof buf)) << c.mode;
        EXPECT_NE(std::string::npos, Lines(skf().CallLog()).back().find("= 0x00000000 injected")) << c.mode;
        len = 16;
        EXPECT_EQ(SAR_OK, skf().SKF_ReadFile(app, Text("F"), 0, 8, buf, &len));
        EXPECT_EQ(8u, len) << "only the n-th call is hostile";
    }
    EXPECT_EQ(-1, skf().HostileCall("SKF_ReadFile", 1, 0));
    EXPECT_EQ(-1, skf().HostileCall("SKF_ReadFile", 1, 4));
    EXPECT_EQ(-1, skf().HostileCall(nullptr, 1, 1));

    // nth 0: every call, until the reset.
    ASSERT_EQ(0, skf().HostileCall("SKF_GetFileInfo", 0, 1));
    for (int i = 0; i < 2; ++i) {
        FILEATTRIBUTE attr;
        std::memset(&attr, 0, sizeof attr);
        EXPECT_EQ(SAR_OK, skf().SKF_GetFileInfo(app, Text("F"), &attr));
        EXPECT_EQ(0u, attr.FileSize) << "nothing written";
    }
    skf().Reset();
    ASSERT_EQ(0, skf().SetStore(root().c_str()));
    FILEATTRIBUTE attr;
    std::memset(&attr, 0, sizeof attr);
    EXPECT_EQ(SAR_OK, skf().SKF_GetFileInfo(app, Text("F"), &attr));
    EXPECT_EQ(8u, attr.FileSize);
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Control, HostileCallsFromTheEnvironmentOfAFreshCopy) {
    StandardKey();
    ASSERT_TRUE(builder().File("KEY1", "APP1", "F", "abcdefgh"));
    const std::string dir = FreshDir(CurrentTestName() + "_drivers");
    Env("SOFTKEY_HOSTILE", "SKF_ReadFile:2:short, SKF_ReadFile:3:zero,bad,SKF_X:1:odd");
    Env(StoreEnvName("ENVHOSTILE"), root());
    SoftSkf fresh(InstallSoftDriver(dir, "ENVHOSTILE"));
    ASSERT_TRUE(fresh.loaded());
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(SAR_OK, fresh.SKF_ConnectDev(Text("KEY1"), &dev));
    HAPPLICATION app = nullptr;
    ASSERT_EQ(SAR_OK, fresh.SKF_OpenApplication(dev, Text("APP1"), &app));
    BYTE buf[8];
    ULONG len = 0;
    EXPECT_EQ(SAR_OK, fresh.SKF_ReadFile(app, Text("F"), 0, 8, buf, &(len = 8)));
    EXPECT_EQ(8u, len);
    EXPECT_EQ(SAR_OK, fresh.SKF_ReadFile(app, Text("F"), 0, 8, buf, &(len = 8)));
    EXPECT_EQ(4u, len);
    EXPECT_EQ(SAR_OK, fresh.SKF_ReadFile(app, Text("F"), 0, 8, buf, &(len = 8)));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(SAR_OK, fresh.SKF_ReadFile(app, Text("F"), 0, 8, buf, &(len = 8)));
    EXPECT_EQ(8u, len);
    fresh.SKF_DisConnectDev(dev);
}

TEST_F(Control, FailuresAndStoreFromTheEnvironmentOfAFreshCopy) {
    StandardKey();
    const std::string dir = FreshDir(CurrentTestName() + "_drivers");
    Env("SOFTKEY_FAIL", "SKF_ConnectDev:1:0x0A000023, SKF_EnumDev:2:0x0A000001,bad,SKF_X:1");
    Env(StoreEnvName("ENVFAIL"), root());
    SoftSkf fresh(InstallSoftDriver(dir, "ENVFAIL"));
    ASSERT_TRUE(fresh.loaded());
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(SAR_DEVICE_REMOVED, fresh.SKF_ConnectDev(Text("KEY1"), &dev));
    EXPECT_EQ(SAR_OK, fresh.SKF_ConnectDev(Text("KEY1"), &dev));
    ULONG size = 0;
    EXPECT_EQ(SAR_OK, fresh.SKF_EnumDev(1, nullptr, &size));
    EXPECT_EQ(SAR_FAIL, fresh.SKF_EnumDev(1, nullptr, &size));
    EXPECT_EQ(SAR_OK, fresh.SKF_EnumDev(1, nullptr, &size));
    fresh.SKF_DisConnectDev(dev);

    SetEnvironment("SOFTKEY_FAIL", "SKF_EnumDev:1:0x0A000002");
    fresh.Reset();
    EXPECT_EQ(SAR_UNKNOWNERR, fresh.SKF_EnumDev(1, nullptr, &size)) << "a reset reads the environment again";
}

TEST_F(Control, LatencyIsAcceptedForOneFunctionOrAll) {
    StandardKey();
    EXPECT_EQ(0, skf().SetLatency("*", 1));
    EXPECT_EQ(0, skf().SetLatency("SKF_EnumDev", 2));
    std::vector<std::string> names;
    EXPECT_EQ(SAR_OK, skf().Devices(names));
    EXPECT_EQ(std::vector<std::string>{"KEY1"}, names);
    EXPECT_EQ(0, skf().SetLatency("*", 0));
    EXPECT_EQ(-1, skf().SetLatency(nullptr, 5));
}

TEST_F(Control, CallTimeCountsEveryCallSinceTheLastTakeOrReset) {
    StandardKey();
    ASSERT_NE(nullptr, skf().TakeCallTime);
    skf().TakeCallTime(nullptr, nullptr);
    skf().ClearCallLog();
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ULONG len = 0;
    skf().SKF_ReadFile(app, Text("NOPE"), 0, 16, nullptr, &(len = 7));  // a failing call counts too
    skf().SKF_DisConnectDev(dev);
    const std::size_t logged = Lines(skf().CallLog()).size();
    std::uint64_t ns = 0;
    std::uint64_t calls = 0;
    skf().TakeCallTime(&ns, &calls);
    EXPECT_GE(calls, 4u);
    EXPECT_EQ(calls, logged) << "one count per logged call";
    EXPECT_GT(ns, 0u);
    // Taken: both from zero.
    skf().TakeCallTime(&ns, &calls);
    EXPECT_EQ(0u, calls);
    EXPECT_EQ(0u, ns);
    // Reset starts them again as well.
    std::vector<std::string> names;
    ASSERT_EQ(SAR_OK, skf().Devices(names));
    skf().Reset();
    skf().TakeCallTime(&ns, &calls);
    EXPECT_EQ(0u, calls);
}

// Two copies of the driver under the names a product looks for present different keys, each
// from the variable named after its own file.
TEST_F(Control, TwoCopiesUnderOtherNamesPresentTheirOwnStores) {
    const std::string dir = FreshDir(CurrentTestName() + "_drivers");
    StoreBuilder a(FreshDir(CurrentTestName() + "_storeA")), b(FreshDir(CurrentTestName() + "_storeB"));
    ASSERT_TRUE(a.Device("HAITAI", "HT0000000001"));
    ASSERT_TRUE(b.Device("SKFAPP", "SA0000000002"));
    Env(StoreEnvName("GEA"), a.root());
    Env(StoreEnvName("SKF_APP"), b.root());
    EXPECT_EQ("SOFTKEY_STORE_SKF_APP", StoreEnvName("SKF_APP"));

    SoftSkf gea(InstallSoftDriver(dir, "GEA"));
    SoftSkf skfApp(InstallSoftDriver(dir, "SKF_APP"));
    ASSERT_TRUE(gea.loaded());
    ASSERT_TRUE(skfApp.loaded());
    std::vector<std::string> names;
    ASSERT_EQ(SAR_OK, gea.Devices(names));
    EXPECT_EQ(std::vector<std::string>{"HAITAI"}, names);
    ASSERT_EQ(SAR_OK, skfApp.Devices(names));
    EXPECT_EQ(std::vector<std::string>{"SKFAPP"}, names);

    char path[1024];
    EXPECT_EQ(a.root().size(), gea.GetStore(path, sizeof path));
    EXPECT_EQ(a.root(), std::string(path));

    EXPECT_NE(std::string::npos, gea.CallLog().find("[GEA] SKF_EnumDev("));
    EXPECT_EQ(std::string::npos, gea.CallLog().find("SKF_APP"));
    EXPECT_NE(std::string::npos, skfApp.CallLog().find("[SKF_APP] SKF_EnumDev("));

    // The product's own copy is untouched by either.
    ASSERT_EQ(SAR_OK, skf().Devices(names));
    EXPECT_TRUE(names.empty());

    // A copy without a variable of its own takes SOFTKEY_STORE; SetStore overrides both.
    Env("SOFTKEY_STORE", b.root());
    SoftSkf plain(InstallSoftDriver(dir, "PLAIN"));
    ASSERT_EQ(SAR_OK, plain.Devices(names));
    EXPECT_EQ(std::vector<std::string>{"SKFAPP"}, names);
    ASSERT_EQ(0, gea.SetStore(b.root().c_str()));
    ASSERT_EQ(SAR_OK, gea.Devices(names));
    EXPECT_EQ(std::vector<std::string>{"SKFAPP"}, names);
    gea.Reset();
    ASSERT_EQ(SAR_OK, gea.Devices(names));
    EXPECT_EQ(std::vector<std::string>{"HAITAI"}, names);
}

TEST_F(Control, VariantsLackExactlyTheEntriesTheyWereBuiltWithout) {
    static const char* const kAll[] = {
        "SKF_EnumDev", "SKF_ConnectDev", "SKF_DisConnectDev", "SKF_GetDevInfo", "SKF_VerifyPIN",
        "SKF_EnumApplication", "SKF_OpenApplication", "SKF_CreateApplication", "SKF_CreateFile", "SKF_WriteFile",
        "SKF_DevAuth", "SKF_GenRandom", "SKF_RSAExportSessionKey", "SKF_EnumContainer", "SKF_OpenContainer",
        "SKF_ImportSessionKey", "SKF_EncryptInit", "SKF_Encrypt", "SKF_EncryptFinal", "SKF_SetSymmKey",
        "SKF_ReadFile", "SKF_GetFileInfo", "SKF_DeleteFile", "SKF_ExportPublicKey", "SKF_ExportCertificate",
        "SKF_RSASignData", "SKF_ECCSignData", "SKF_DigestInit", "SKF_DigestUpdate", "SKF_DigestFinal",
        "SKF_GenECCKeyPair", "SKF_Digest", "SKF_RSAVerify", "SKF_GetContainerType", "SKF_ECCVerify",
        "SKF_CloseApplication", "SKF_CloseContainer", "SKF_EnumFiles", "SKF_GetPINInfo", "SKF_ChangePIN",
        "SKF_UnblockPIN", "SoftKey_SetStore", "SoftKey_GetStore",
        "SoftKey_ReadCallLog", "SoftKey_ClearCallLog", "SoftKey_FailCall", "SoftKey_SetLatency", "SoftKey_Reset",
        "SoftKey_OpenHandleCount", "SoftKey_HostileCall", "SoftKey_TakeCallTime",
    };
    struct Variant {
        const char* name;
        const char* missing;
    } variants[] = {{"softskf", ""}, {"softskf_no_enumfiles", "SKF_EnumFiles"},
                    {"softskf_no_digestinit", "SKF_DigestInit"}};
    for (const Variant& v : variants) {
        SoftSkf lib(BuiltDriverPath(v.name));
        ASSERT_TRUE(lib.loaded()) << v.name;
        for (const char* name : kAll) {
            EXPECT_EQ(std::string(name) != v.missing, lib.Symbol(name) != nullptr) << v.name << " " << name;
        }
    }
}

TEST_F(Control, AVariantWithoutEnumFilesStillServesEverythingElse) {
    StandardKey();
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE01", "info"));
    SoftSkf lib(BuiltDriverPath("softskf_no_enumfiles"));
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(nullptr, lib.SKF_EnumFiles);
    lib.SetStore(root().c_str());
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(SAR_OK, lib.SKF_ConnectDev(Text("KEY1"), &dev));
    HAPPLICATION app = nullptr;
    ASSERT_EQ(SAR_OK, lib.SKF_OpenApplication(dev, Text("APP1"), &app));
    ULONG retry = 0;
    EXPECT_EQ(SAR_OK, lib.SKF_VerifyPIN(app, USER_TYPE, Text("123456"), &retry));
    BYTE buf[8];
    ULONG len = sizeof buf;
    EXPECT_EQ(SAR_OK, lib.SKF_ReadFile(app, Text("VNFILE01"), 0, 4, buf, &len));
    EXPECT_EQ(SAR_OK, lib.SKF_DisConnectDev(dev));
    lib.Reset();
}

// Each way a key goes: pulled out now, pulled out at a later call, or the copy presenting another
// store from a later call on. The call that finds it gone and every later one on its handles
// answer SAR_DEVICE_REMOVED; once it is back the old handles stay dead (a key plugged in again is
// a new connection), a new connection works, and the old handles still close.
TEST_F(Control, AKeyPulledOutAnswersDeviceRemovedAndItsHandlesStayDeadOnceItIsBack) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "SIGN", softkey::store::KeyType::Rsa, false));
    const std::string other = FreshDir(CurrentTestName() + "_other");
    const struct {
        const char* how;
        std::function<void()> pull;
        std::function<void()> back;
        unsigned firstGone;  // the call of the three below that first finds the key gone
    } ways[] = {
        {"unplugged now", [&] { ASSERT_EQ(0, skf().Unplug("KEY1", 0)); }, [&] { ASSERT_EQ(0, skf().Plug("KEY1", 0)); }, 1},
        {"every key at the 2nd call", [&] { ASSERT_EQ(0, skf().Unplug(nullptr, 2)); },
         [&] { ASSERT_EQ(0, skf().Plug(nullptr, 0)); }, 2},
        {"another store at the 3rd call", [&] { ASSERT_EQ(0, skf().SetStoreAt(other.c_str(), 3)); },
         [&] { ASSERT_EQ(0, skf().SetStore(root().c_str())); }, 3},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        DEVHANDLE dev = Connect();
        HAPPLICATION app = Open(dev);
        HCONTAINER con = OpenContainer(app, "SIGN");
        way.pull();
        DEVINFO info;
        ULONG type = 0, size = 0;
        const ULONG results[] = {skf().SKF_GetDevInfo(dev, &info), skf().SKF_EnumFiles(app, nullptr, &size),
                                 skf().SKF_GetContainerType(con, &type)};
        for (unsigned call = 1; call <= 3; ++call) {
            EXPECT_EQ(call < way.firstGone ? SAR_OK : SAR_DEVICE_REMOVED, results[call - 1]) << "call " << call;
        }
        ULONG listed = 0;
        ASSERT_EQ(SAR_OK, skf().SKF_EnumDev(1, nullptr, &listed));
        EXPECT_LT(listed, 6u) << "a key pulled out is not listed (KEY1 with its list end takes 6)";

        way.back();
        EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_GetDevInfo(dev, &info)) << "the old connection is gone for good";
        EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_GetContainerType(con, &type));
        DEVHANDLE fresh = Connect();
        EXPECT_EQ(SAR_OK, skf().SKF_GetDevInfo(fresh, &info));
        EXPECT_EQ(SAR_OK, skf().SKF_CloseContainer(con));
        EXPECT_EQ(SAR_OK, skf().SKF_CloseApplication(app));
        EXPECT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev));
        EXPECT_EQ(SAR_OK, skf().SKF_DisConnectDev(fresh));
        EXPECT_EQ(0u, HandlesOpened());
    }
    // Reset forgets what was scheduled and not reached.
    ASSERT_EQ(0, skf().Unplug(nullptr, 1));
    skf().Reset();
    ASSERT_EQ(0, skf().SetStore(root().c_str()));
    DEVHANDLE dev = Connect();
    EXPECT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev));
}

// A driver need not close containers with their application: the count by kind keeps those a
// caller left to the application's (or the device's) close.
TEST_F(Control, HandlesClosedOnlyWithTheirParentStayCountedByKind) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "SIGN", softkey::store::KeyType::Rsa, false));
    skf().Reset();
    ASSERT_EQ(0, skf().SetStore(root().c_str()));
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    OpenContainer(app, "SIGN");
    HCONTAINER closed = OpenContainer(app, "SIGN");
    const struct {
        const char* kind;
        unsigned open, afterClose;
    } rows[] = {{"dev", 1, 0}, {"app", 1, 1}, {"con", 2, 1}, {"hash", 0, 0}, {nullptr, 4, 2}, {"", 4, 2}};
    for (const auto& row : rows) EXPECT_EQ(row.open, skf().OpenHandleCountOf(row.kind)) << (row.kind ? row.kind : "null");
    EXPECT_EQ(SAR_OK, skf().SKF_CloseContainer(closed));
    EXPECT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev));
    EXPECT_EQ(0u, HandlesOpened()) << "the driver itself holds nothing";
    for (const auto& row : rows) {
        EXPECT_EQ(row.afterClose, skf().OpenHandleCountOf(row.kind)) << (row.kind ? row.kind : "null");
    }
    skf().Reset();
    EXPECT_EQ(0u, skf().OpenHandleCountOf(nullptr));
}

}  // namespace
}  // namespace pj::testing
