// The file-API driver's control interface (the same as the SKF driver's): call log, injected
// failures, store choice by the name it is installed under, variants without chosen exports;
// and the two drivers sharing one store without seeing each other's keys.
#include <functional>

#include "FileDriverFixture.h"

namespace pj::testing {
namespace {

using namespace softkey::hs;

class FileControl : public FileDriverTest {
protected:
    void Env(const std::string& name, const std::string& value) { environment_.Set(name, value); }
    ScopedEnvironment environment_;
};

TEST_F(FileControl, EachCallIsOneLogLineWithItsArgumentsAndResult) {
    StandardKey();
    // The log is cleared after the key is made and before Connect, so the connection is the first
    // line counted.
    hd().ClearCallLog();
    HSHANDLE dev = Connect();
    hd().HSCreateFile(dev, 1, 0, 0, 0, 1024);
    hd().HSWriteFile(dev, 1, "info", 4);
    // Three bytes are too few for the 1024-byte file, so this read fails. The log must show len=3,
    // the value passed in, although the driver writes the file's size back through the same
    // variable.
    std::uint32_t len = 3;
    char buf[4];
    hd().HSReadFile(dev, 1, buf, &len);
    // The assignment resets len to 0 and yields the variable itself, so its address can be passed
    // in the same expression.
    hd().HSReadFile(dev, 9, nullptr, &(len = 0));
    hd().HSDeleteFile(dev, -2);
    std::uint32_t size = 0;
    hd().HSGetFreeSize(dev, &size);
    hd().HSGetTotalSize(dev, &size);
    hd().HSGetSerial(dev, nullptr);
    hd().HSErase(dev);
    hd().HSDisconnectDev(dev);
    hd().HSConnectDev(3, nullptr);

    std::vector<std::string> lines = Lines(hd().CallLog());
    // This must be an ASSERT, because the next lines index into the list.
    ASSERT_EQ(12u, lines.size()) << hd().CallLog();
    // The handle's number is the driver's own count ("dev7"); every line names the same one.
    const std::size_t at = lines[1].find("(dev=") + 5;
    const std::string id = lines[1].substr(at, lines[1].find(',') - at);
    const std::vector<std::string> expected = {
        "[SOFTHD] HSConnectDev(devNo=0, dev=buf) = 0x00000000",
        "[SOFTHD] HSCreateFile(dev=" + id + ", fileNo=1, reserved1=0, reserved2=0, reserved3=0, size=1024) = 0x00000000",
        "[SOFTHD] HSWriteFile(dev=" + id + ", fileNo=1, data=buf, len=4) = 0x00000000",
        "[SOFTHD] HSReadFile(dev=" + id + ", fileNo=1, buf=buf, len=3) = 0x0D000008",
        "[SOFTHD] HSReadFile(dev=" + id + ", fileNo=9, buf=null, len=0) = 0x0D000004",
        "[SOFTHD] HSDeleteFile(dev=" + id + ", fileNo=-2) = 0x0D000001",
        "[SOFTHD] HSGetFreeSize(dev=" + id + ", size=buf) = 0x00000000",
        "[SOFTHD] HSGetTotalSize(dev=" + id + ", size=buf) = 0x00000000",
        "[SOFTHD] HSGetSerial(dev=" + id + ", serial=null) = 0x0D000001",
        "[SOFTHD] HSErase(dev=" + id + ") = 0x00000000",
        "[SOFTHD] HSDisconnectDev(dev=" + id + ") = 0x00000000",
        "[SOFTHD] HSConnectDev(devNo=3, dev=null) = 0x0D000001",
    };
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(0u, id.find("dev")) << id;
}

TEST_F(FileControl, FailsTheNthCallOfANamedFunctionAndDoesNothingElse) {
    StandardKey();
    // The file is made with four bytes, so each four-byte write below replaces it entirely and
    // ReadAll shows which write came last.
    ASSERT_TRUE(builder().FileKeyFile(0, 1, "abcd"));
    HSHANDLE dev = Connect();
    // The count starts with this call: the first write passes, the second returns the given code,
    // and the third passes again.
    ASSERT_EQ(0, hd().FailCall("HSWriteFile", 2, 0x0D0000EE));
    hd().ClearCallLog();
    EXPECT_EQ(HS_OK, hd().HSWriteFile(dev, 1, "1111", 4));
    EXPECT_EQ(0x0D0000EE, hd().HSWriteFile(dev, 1, "2222", 4));
    EXPECT_EQ("1111", ReadAll(dev, 1)) << "an injected failure writes nothing";
    EXPECT_EQ(HS_OK, hd().HSWriteFile(dev, 1, "3333", 4)) << "only the n-th call fails";
    std::vector<std::string> lines = Lines(hd().CallLog());
    // Three writes and the two reads made by ReadAll give five lines. Index 1 is the failed write
    // and index 3 belongs to ReadAll.
    ASSERT_EQ(5u, lines.size());
    EXPECT_NE(std::string::npos, lines[1].find("= 0x0D0000EE injected"));
    EXPECT_EQ(std::string::npos, lines[3].find("injected"));

    ASSERT_EQ(0, hd().FailCall("HSConnectDev", 0, 1));
    // The variable is given its own address as a recognisable value that is not null. A genuine
    // failure to connect sets the handle to null, so an unchanged value shows that the injected
    // one returns before the function does any work.
    HSHANDLE other = &other;
    EXPECT_EQ(1, hd().HSConnectDev(0, &other));
    EXPECT_EQ(1, hd().HSConnectDev(0, &other)) << "n = 0 fails every call";
    EXPECT_EQ(static_cast<HSHANDLE>(&other), other) << "without touching the handle variable";
    // Reset removes the standing failure of HSConnectDev; the store is chosen again before the
    // next connection is tried.
    hd().Reset();
    ASSERT_EQ(0, hd().SetStore(root().c_str()));
    hd().HSDisconnectDev(Connect());
    // A failure must name a function, so null is refused with -1.
    EXPECT_EQ(-1, hd().FailCall(nullptr, 1, 1));
    EXPECT_EQ(0, hd().SetLatency("HSReadFile", 1));
    // Setting the latency back to 0 keeps the delay from slowing later reads.
    EXPECT_EQ(0, hd().SetLatency("HSReadFile", 0));
    hd().HSDisconnectDev(dev);
}

// Installed where the product looks for the vendor library, a copy reads the store variable
// named after that file and logs under its name; failures can come from the environment too.
TEST_F(FileControl, ACopyInstalledAsHdHardApiReadsItsOwnStoreVariable) {
    ASSERT_TRUE(builder().FileKey(1, "HD-ONE", "123456"));
    const std::string dir = FreshDir(CurrentTestName() + "_drivers");
    EXPECT_EQ("SOFTKEY_STORE_HD_HARDAPI", StoreEnvName(kFileDriverStem));
    // Both variables are set before the library is loaded, so they are in place whenever the copy
    // reads them.
    Env(StoreEnvName(kFileDriverStem), root());
    // The value has the form function:n:result, here the first HSGetSerial call and the code that
    // HS_ERR_NO_DEVICE stands for.
    Env("SOFTKEY_FAIL", "HSGetSerial:1:0x0D000002");
    const std::string path = InstallFileDriver(dir);
    EXPECT_NE(std::string::npos, path.find(DriverFileName("HD_HardAPI")));
    SoftHd copy(path);
    ASSERT_TRUE(copy.loaded());
    // The store and the failure from the environment still apply after this Reset, as the checks
    // below show; it does not leave the copy without settings.
    copy.Reset();
    char store[1024];
    // The returned length does not count the closing NUL.
    ASSERT_EQ(root().size(), copy.GetStore(store, sizeof store));
    EXPECT_EQ(root(), std::string(store));
    HSHANDLE dev = nullptr;
    ASSERT_EQ(HS_OK, copy.HSConnectDev(1, &dev));
    char serial[kMaxSerialBytes];
    // Only the first call fails. The second reaches the store and returns the serial, which also
    // proves that the right key was opened.
    EXPECT_EQ(HS_ERR_NO_DEVICE, copy.HSGetSerial(dev, serial)) << "SOFTKEY_FAIL";
    EXPECT_EQ(HS_OK, copy.HSGetSerial(dev, serial));
    EXPECT_STREQ("HD-ONE", serial);
    EXPECT_EQ(HS_OK, copy.HSDisconnectDev(dev));
    // Finding the text at position 0 means that the line begins with it, so the tag in brackets
    // comes from the installed file's name. GetStore was called earlier and left no line.
    EXPECT_EQ(0u, Lines(copy.CallLog())[0].find("[HD_HARDAPI] HSConnectDev(devNo=1, dev=buf) = 0x00000000"));
    EXPECT_EQ(std::string::npos, hd().CallLog().find("HSGetSerial")) << "the built copy is another library";
    copy.Reset();
}

TEST_F(FileControl, VariantsLackExactlyTheEntriesTheyWereBuiltWithout) {
    // The list names the entries of the vendor interface and of the control interface, since a
    // variant must keep its control entries too.
    static const char* const kAll[] = {
        "HSConnectDev",     "HSDisconnectDev",  "HSErase",         "HSCreateFile",         "HSWriteFile",
        "HSReadFile",       "HSDeleteFile",     "HSVerifyUserPin", "HSGetSerial",          "HSGetTotalSize",
        "HSGetFreeSize",    "SoftKey_SetStore", "SoftKey_GetStore", "SoftKey_ReadCallLog", "SoftKey_ClearCallLog",
        "SoftKey_FailCall", "SoftKey_SetLatency", "SoftKey_Reset",  "SoftKey_OpenHandleCount",
    };
    struct Variant {
        const char* name;
        const char* missing;
    } variants[] = {{kSoftHd, ""},
                    {kSoftHdNoGetFreeSize, "HSGetFreeSize"},
                    {kSoftHdNoGetTotalSize, "HSGetTotalSize"},
                    {kSoftHdNoDisconnectDev, "HSDisconnectDev"}};
    for (const Variant& v : variants) {
        SoftHd lib(BuiltDriverPath(v.name));
        ASSERT_TRUE(lib.loaded()) << v.name;
        for (const char* name : kAll) {
            // Comparing two truth values checks both directions: the left-out entry must not
            // resolve, and every other one must. The std::string makes this a comparison of text,
            // not of pointers.
            EXPECT_EQ(std::string(name) != v.missing, lib.Symbol(name) != nullptr) << v.name << " " << name;
        }
    }
}

TEST_F(FileControl, AVariantWithoutAnEntryServesEverythingElse) {
    StandardKey();
    for (const char* variant : {kSoftHdNoGetFreeSize, kSoftHdNoGetTotalSize, kSoftHdNoDisconnectDev}) {
        SoftHd lib(BuiltDriverPath(variant));
        ASSERT_TRUE(lib.loaded()) << variant;
        lib.Reset();
        ASSERT_EQ(0, lib.SetStore(root().c_str()));
        // The count is compared with its value before the connection, so the check does not depend
        // on handles that may already be open.
        const unsigned before = lib.OpenHandleCount();
        HSHANDLE dev = nullptr;
        ASSERT_EQ(HS_OK, lib.HSConnectDev(0, &dev)) << variant;
        // The variants share one store, so file 1 from the previous round is still there. Without
        // the erase, HSCreateFile would return HS_ERR_FILE_EXISTS from the second round on.
        EXPECT_EQ(HS_OK, lib.HSErase(dev));
        EXPECT_EQ(HS_OK, lib.HSCreateFile(dev, 1, 0, 0, 0, 1024));
        EXPECT_EQ(HS_OK, lib.HSWriteFile(dev, 1, "info", 4));
        // A null buffer with length 0 is a size query and succeeds. It returns 1024, the size of
        // the file, not the 4 bytes written.
        std::uint32_t len = 0;
        EXPECT_EQ(HS_OK, lib.HSReadFile(dev, 1, nullptr, &len));
        EXPECT_EQ(1024u, len);
        EXPECT_EQ(HS_OK, lib.HSVerifyUserPin(dev, "123456"));
        // The member is null when the library lacks the export, so it must be tested before the
        // call. Code that uses these drivers needs the same test.
        if (lib.HSGetFreeSize) {
            EXPECT_EQ(HS_OK, lib.HSGetFreeSize(dev, &len));
        }
        if (lib.HSGetTotalSize) {
            EXPECT_EQ(HS_OK, lib.HSGetTotalSize(dev, &len));
        }
        if (lib.HSDisconnectDev) {
            EXPECT_EQ(HS_OK, lib.HSDisconnectDev(dev));
            EXPECT_EQ(before, lib.OpenHandleCount());
        } else {
            EXPECT_EQ(before + 1, lib.OpenHandleCount()) << "nothing can close the handle";
        }
        lib.Reset();
    }
}

// One store folder for both drivers: file-API keys live in @filekeys, which the SKF driver
// never lists or connects, and an SKF device named like a key number is no file-API key.
TEST_F(FileControl, TheSkfDriverNeverSeesFileApiKeysInTheSameStore) {
    // Every slot is filled, so a key of any number would show up in the device list if the SKF
    // driver looked there.
    for (unsigned n = 0; n < softkey::store::kFileKeySlots; ++n) {
        ASSERT_TRUE(builder().FileKey(n, "HD" + std::to_string(n), "123456", 4096, 6, true));
    }
    ASSERT_TRUE(builder().Device("KEY1", "HT0000000001"));
    ASSERT_TRUE(builder().Device("1", "HT0000000002"));
    SoftSkf skf(BuiltDriverPath(kSoftSkf));
    ASSERT_TRUE(skf.loaded());
    skf.Reset();
    ASSERT_EQ(0, skf.SetStore(root().c_str()));
    std::vector<std::string> names;
    ASSERT_EQ(pj::skf::SAR_OK, skf.Devices(names, 0));
    // The comparison covers order as well: KEY1 was made first and comes first, although "1" would
    // sort before it.
    EXPECT_EQ((std::vector<std::string>{"KEY1", "1"}), names);
    // These are the ways a caller might try to reach the folder: its real name, the name without
    // the sign, a percent-encoded form, a bare key number and a path into it.
    for (const char* name : {"@filekeys", "filekeys", "%40filekeys", "0", "@filekeys/0"}) {
        pj::skf::DEVHANDLE dev = nullptr;
        EXPECT_EQ(pj::skf::SAR_DEVICE_REMOVED, skf.SKF_ConnectDev(const_cast<char*>(name), &dev)) << name;
    }
    skf.Reset();

    // Key 1 is removed while the SKF device named "1" remains, so a driver that mixed up the two
    // kinds would still connect.
    ASSERT_TRUE(builder().RemoveFileKey(1));
    HSHANDLE dev = nullptr;
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSConnectDev(1, &dev)) << "the SKF device named 1 is not key 1";
    dev = Connect(0);
    EXPECT_EQ(1024u, SizeOf(dev, 1)) << "a formatted key holds file 1";
    hd().HSDisconnectDev(dev);
}

// A key pulled out now, at a later call, or by the copy presenting another store: the call that
// finds it gone and every later one on its handle answer HS_ERR_NO_DEVICE; once it is back the
// old handle stays dead, a new connection works and the old handle still disconnects.
TEST_F(FileControl, AKeyPulledOutAnswersNoDeviceAndItsHandleStaysDeadOnceItIsBack) {
    StandardKey();
    const std::string other = FreshDir(CurrentTestName() + "_other");
    const struct {
        const char* how;
        std::function<void()> pull;
        std::function<void()> back;
        unsigned firstGone;
    } ways[] = {
        {"unplugged now", [&] { ASSERT_EQ(0, hd().Unplug("0", 0)); }, [&] { ASSERT_EQ(0, hd().Plug("0", 0)); }, 1},
        {"every key at the 2nd call", [&] { ASSERT_EQ(0, hd().Unplug(nullptr, 2)); },
         [&] { ASSERT_EQ(0, hd().Plug(nullptr, 0)); }, 2},
        {"another store at the 3rd call", [&] { ASSERT_EQ(0, hd().SetStoreAt(other.c_str(), 3)); },
         [&] { ASSERT_EQ(0, hd().SetStore(root().c_str())); }, 3},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        HSHANDLE dev = Connect();
        way.pull();
        char serial[kMaxSerialBytes];
        std::uint32_t size = 0;
        const HSRESULT results[] = {hd().HSGetSerial(dev, serial), hd().HSGetTotalSize(dev, &size),
                                    hd().HSVerifyUserPin(dev, "123456")};
        for (unsigned call = 1; call <= 3; ++call) {
            EXPECT_EQ(call < way.firstGone ? HS_OK : HS_ERR_NO_DEVICE, results[call - 1]) << "call " << call;
        }
        HSHANDLE none = nullptr;
        EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSConnectDev(0, &none)) << "no key under number 0 while it is out";
        way.back();
        EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSGetSerial(dev, serial)) << "the old connection is gone for good";
        HSHANDLE fresh = Connect();
        EXPECT_EQ(HS_OK, hd().HSGetSerial(fresh, serial));
        EXPECT_STREQ("HD0000000001", serial);
        EXPECT_EQ(HS_OK, hd().HSDisconnectDev(dev));
        EXPECT_EQ(HS_OK, hd().HSDisconnectDev(fresh));
        EXPECT_EQ(0u, HandlesOpened());
        EXPECT_EQ(0u, hd().OpenHandleCountOf("dev"));
    }
    softkey::store::FileKeyRecord rec;
    ASSERT_TRUE(builder().LoadFileKey(0, rec));
    EXPECT_EQ(rec.user.maxRetries, rec.user.retriesLeft) << "a PIN tried on a key that is out costs no try";
}

}  // namespace
}  // namespace pj::testing
