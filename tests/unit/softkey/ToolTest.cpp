// The softkey command, run as a separate program, and the driver reading what it made.
#include <algorithm>
#include <fstream>

#include "DriverFixture.h"
#include "store/Files.h"
#include "store/Store.h"
#include "tool/Der.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

// The fixture joins two programs over one store directory: the tool runs as a child process and
// writes under root(), and the driver inherited from DriverTest then reads the same store in this
// process. Tests therefore set up state through Run and check it through driver calls, or the
// other way round, with no other channel between the two.
class Tool : public DriverTest {
protected:
    // The base fixture goes first and is torn down last. The PIN is placed in the environment
    // because the tool is given only the variable's name, through --user-pin-env, and the child
    // process picks the value up from there.
    void SetUp() override {
        DriverTest::SetUp();
        SetEnvironment("SK_TEST_PIN", "739251");
    }
    void TearDown() override {
        SetEnvironment("SK_TEST_PIN", nullptr);
        DriverTest::TearDown();
    }
    // Takes args by value, so putting --store in front leaves the caller's vector alone and a
    // table of cases can be passed as const. The option has to come before the command word. The
    // result is the tool's exit code, and out, when given, receives its text for the message
    // checks.
    int Run(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"--store", root()});
        return RunTool(args, out);
    }
    // Binary mode keeps bytes such as "\r\n" exactly as given on every platform. The stream is a
    // temporary, so it is flushed and closed at the end of that statement, before the path reaches
    // the tool. Repeated calls in one test name the same directory, so hand each file to Run
    // before writing the next.
    std::string WriteFile(const std::string& name, const std::string& content) {
        std::string path = FreshDir(CurrentTestName() + "_in") + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(Tool, HelpDescribesEveryCommand) {
    std::string out;
    // Calls RunTool directly rather than Run, which shows that help needs no --store.
    ASSERT_EQ(0, RunTool({"--help"}, &out));
    for (const char* word : {"Usage: softkey", "create-device", "add-app", "put-file", "add-container",
                             "set-free-space", "list", "--user-pin-env", "create-file-key", "remove-file-key",
                             "set-file-key-retries", "--format"}) {
        EXPECT_NE(std::string::npos, out.find(word)) << word;
    }
}

TEST_F(Tool, OneLineMakesAKeyTheDriverServes) {
    std::string out;
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "HT0000000001", "--total-space", "8192", "--app", "APP1",
                      "--user-pin-env", "SK_TEST_PIN", "--retries", "4"},
                     &out))
        << out;
    // The content is shorter than the --size given below: 1000 bytes in a file declared as 1024.
    // The later checks use this gap to tell the declared size from the content length.
    const std::string content(1000, 'k');
    ASSERT_EQ(0, Run({"put-file", "KEY1", "APP1", "VNFILE01", "--from", WriteFile("info.bin", content), "--size",
                      "1024"},
                     &out))
        << out;
    ASSERT_EQ(0, Run({"add-container", "KEY1", "APP1", "C1", "--type", "sm2", "--subject", "CN=Soft Key"}, &out)) << out;

    DEVHANDLE dev = Connect();
    DEVINFO info;
    ASSERT_EQ(SAR_OK, skf().SKF_GetDevInfo(dev, &info));
    EXPECT_STREQ("HT0000000001", info.SerialNumber);
    EXPECT_EQ(8192u, info.TotalSpace);
    // Space is charged by declared size, not by content: 8192 - 1024 = 7168, where charging the
    // content would give 7192. The container added above costs nothing here.
    EXPECT_EQ(8192u - 1024u, info.FreeSpace);
    HAPPLICATION app = Open(dev);
    ULONG retry = 0;
    // The order matters: --retries 4 gives four tries, the wrong PIN uses one and reports 3 left,
    // and the right PIN must still work afterwards.
    EXPECT_EQ(SAR_PIN_INCORRECT, VerifyUser(app, "000000", &retry));
    EXPECT_EQ(3u, retry);
    EXPECT_EQ(SAR_OK, VerifyUser(app, "739251", &retry));
    std::vector<BYTE> buf(1024);
    // len goes in as the buffer's capacity and comes back as the number of bytes read. The read
    // returns the declared 1024 bytes, of which the first 1000 are compared with the content.
    ULONG len = 1024;
    ASSERT_EQ(SAR_OK, skf().SKF_ReadFile(app, Text("VNFILE01"), 0, 1024, buf.data(), &len));
    EXPECT_EQ(1024u, len);
    EXPECT_EQ(content, std::string(buf.begin(), buf.begin() + 1000));
    HCONTAINER con = OpenContainer(app, "C1");
    ULONG type = 0;
    EXPECT_EQ(SAR_OK, skf().SKF_GetContainerType(con, &type));
    EXPECT_EQ(CONTAINER_TYPE_ECC, type);
    // A null buffer asks only for the length, which is enough to show that the container holds a
    // signing certificate; the 1 selects signing rather than encryption.
    EXPECT_EQ(SAR_OK, skf().SKF_ExportCertificate(con, 1, nullptr, &len));
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Tool, ListShowsTheKeyButNeverAPin) {
    // The PIN file ends in a Windows line break on purpose. The VerifyUser call at the end
    // succeeds only if both characters were dropped before the PIN was stored.
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1", "--app", "APP1", "--user-pin-file",
                      WriteFile("pin.txt", "739251\r\n")}));
    ASSERT_EQ(0, Run({"put-file", "KEY1", "APP1", "F1", "--from", WriteFile("f", "abc"), "--rights", "user"}));
    ASSERT_EQ(0, Run({"add-container", "KEY1", "APP1", "C1", "--type", "rsa", "--bits", "1024", "--no-sign-cert"}));
    // Without a signing key there is no signing certificate either, although --no-sign-cert is not
    // given: the listing must show both as no. C1 covers the other case, a key with its
    // certificate left out.
    ASSERT_EQ(0, Run({"add-container", "KEY1", "APP1", "C2", "--type", "sm2", "--no-sign-key", "--enc-cert"}));
    std::string out;
    ASSERT_EQ(0, Run({"list"}, &out));
    // These lines also pin the defaults: 65536 bytes of space and 6 tries when no option sets
    // them. F1 takes 3 bytes, so 65536 - 3 = 65533 remain, and --rights user applies to reading
    // and writing alike.
    for (const char* line : {
             "device KEY1 serial=S1 present=yes total=65536 free=65533",
             "  app APP1 user-tries=6/6 admin-tries=6/6",
             "    file F1 size=3 read=user write=user",
             "    container C1 type=rsa bits=1024 sign-key=yes sign-cert=no enc-cert=no",
             "    container C2 type=sm2 bits=256 sign-key=no sign-cert=no enc-cert=yes",
         }) {
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
    }
    EXPECT_EQ(std::string::npos, out.find("739251"));
    DEVHANDLE dev = Connect();
    EXPECT_EQ(SAR_OK, VerifyUser(Open(dev), "739251"));
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Tool, SettingsATestChangesBetweenCalls) {
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1"}));
    ASSERT_EQ(0, Run({"set-free-space", "KEY1", "77"}));
    // This handle stays open while the tool changes the store again below, so the later result
    // shows that the driver notices a change made by another process after connecting.
    DEVHANDLE dev = Connect();
    DEVINFO info;
    ASSERT_EQ(SAR_OK, skf().SKF_GetDevInfo(dev, &info));
    EXPECT_EQ(77u, info.FreeSpace);
    ASSERT_EQ(0, Run({"set-present", "KEY1", "no"}));
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_GetDevInfo(dev, &info)) << "pulled out";
    std::vector<std::string> names;
    ASSERT_EQ(SAR_OK, skf().Devices(names));
    EXPECT_TRUE(names.empty());
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Tool, RefusalsAndTheirExitCodes) {
    // The 10 bytes of space are chosen so that the 11-byte file in the table is one byte too
    // large.
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1", "--total-space", "10", "--app", "APP1",
                      "--user-pin-env", "SK_TEST_PIN"}));
    // In this table exit code 2 marks a command line the tool cannot accept, such as a missing or
    // unknown option, and 1 marks a well-formed request it refuses to carry out. An RSA size of
    // 512 falls in the second group, an unknown --type in the first. message is a fragment that
    // must occur in the output.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"create-device", "KEY1", "--serial", "S2"}, 1, "already exists"},
        {{"create-device", "KEY2"}, 2, "--serial"},
        {{"create-device", "KEY3", "--serial", "S3", "--app", "A", "--user-pin-env", "SK_UNSET_VAR"}, 1, "not set"},
        {{"create-device", "KEY4", "--serial", "S4", "--app", "A"}, 2, "--user-pin-env"},
        {{"add-app", "KEY1", "APP2", "--user-pin", "1234"}, 2, "unknown option"},
        {{"put-file", "KEY1", "APP1", "BIG", "--from", WriteFile("big", std::string(11, 'b'))}, 1, "free space"},
        {{"add-container", "KEY1", "APP1", "C", "--type", "dsa"}, 2, "--type"},
        {{"add-container", "KEY1", "APP1", "C", "--type", "rsa", "--bits", "512"}, 1, "1024 or 2048"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(c.code, Run(c.args, &out)) << c.args[0] << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    }
    std::string out;
    ASSERT_EQ(0, Run({"list"}, &out));
    // KEY3 is the telling case: its command line is well formed and it fails only when the PIN
    // variable turns out to be unset, so a half-made device could have been left behind.
    EXPECT_EQ(std::string::npos, out.find("KEY3")) << "a failed create-device leaves no device";
    EXPECT_EQ(std::string::npos, out.find("container C")) << out;
}

// A command that does not exist is named as such before any store is looked for, with or
// without one.
TEST_F(Tool, UnknownCommandsAreSaidSoWithOrWithoutAStore) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"frobnicate"}, {"--store", root(), "frobnicate", "KEY1"}, {"--store", root() + "/missing", "create-dev"}}) {
        std::string out;
        EXPECT_EQ(2, RunTool(args, &out)) << out;
        EXPECT_NE(std::string::npos, out.find("unknown command " + args[args.size() > 2 ? 2 : 0])) << out;
        EXPECT_EQ(std::string::npos, out.find("store")) << out;
    }
}

// demo-key: one line makes a soft key of one family with its seals, through sealkey's demo, and
// prints the settings that reach it.
TEST_F(Tool, DemoKeyMakesOneFamilysKeyAndPrintsItsSettings) {
    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"demo-key", FreshDir(CurrentTestName() + "_a")}, "--family skf or --family file"},
        {{"demo-key", "--family", "both", FreshDir(CurrentTestName() + "_b")}, "--family skf or --family file"},
        {{"demo-key", "--family", "skf"}, "one folder"},
    };
    for (const Refusal& r : refusals) {
        std::string out;
        EXPECT_EQ(2, RunTool(r.args, &out)) << out;
        EXPECT_NE(std::string::npos, out.find(r.message)) << out;
    }
    const std::string folder = FreshDir(CurrentTestName() + "_key");
    std::string out;
    ASSERT_EQ(0, RunTool({"demo-key", "--family", "skf", folder}, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("SOFTKEY_STORE=")) << out;
    EXPECT_NE(std::string::npos, out.find("3 seals on the key SKDEMO")) << out;
    EXPECT_EQ(std::string::npos, out.find("file-API key")) << "the SKF family only:\n" << out;
    std::string list;
    ASSERT_EQ(0, RunTool({"--store", folder + "/store", "list"}, &list)) << list;
    EXPECT_NE(std::string::npos, list.find("serial=SKDEMO")) << list;
}

// A file-API key in one line, served by the file-API driver from the same store.
TEST_F(Tool, OneLineMakesAFileApiKeyTheFileDriverServes) {
    using namespace softkey::hs;
    std::string out;
    // The two keys differ on purpose: key 2 sets its own limits and is formatted, while key 0
    // takes the defaults and has no file.
    ASSERT_EQ(0, Run({"create-file-key", "2", "--serial", "HD0000000002", "--user-pin-env", "SK_TEST_PIN", "--retries",
                      "3", "--total-space", "4096", "--format"},
                     &out))
        << out;
    ASSERT_EQ(0, Run({"create-file-key", "0", "--serial", "HD0000000000", "--user-pin-file",
                      WriteFile("pin.txt", "739251\n")},
                     &out))
        << out;
    ASSERT_EQ(0, Run({"list"}, &out));
    // Formatting creates file 1 with 1024 bytes, so key 2 has 4096 - 1024 = 3072 free. The second
    // string spans two lines, which ties the file row to the key directly above it.
    for (const char* line : {"file-key 0 serial=HD0000000000 total=65536 free=65536 user-tries=6/6\n",
                             "file-key 2 serial=HD0000000002 total=4096 free=3072 user-tries=3/3\n  file 1 size=1024\n"}) {
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
    }
    EXPECT_EQ(std::string::npos, out.find("739251"));
    // File keys alone are enough to make the store count as non-empty in the listing.
    EXPECT_EQ(std::string::npos, out.find("no devices"));

    SoftHd hd(BuiltDriverPath(kSoftHd));
    ASSERT_TRUE(hd.loaded());
    hd.Reset();
    // The file-API driver has to be pointed at the tool's store before the first connect.
    ASSERT_EQ(0, hd.SetStore(root().c_str()));
    HSHANDLE dev = nullptr;
    ASSERT_EQ(HS_OK, hd.HSConnectDev(2, &dev));
    char serial[kMaxSerialBytes];
    ASSERT_EQ(HS_OK, hd.HSGetSerial(dev, serial));
    EXPECT_STREQ("HD0000000002", serial);
    std::uint32_t len = 0;
    // The first call, with a null buffer, yields only the size; the second fills a buffer of that
    // size. Filling it with 'x' first means the zeros compared below must have come from the
    // driver.
    ASSERT_EQ(HS_OK, hd.HSReadFile(dev, 1, nullptr, &len));
    std::string info(len, 'x');
    ASSERT_EQ(HS_OK, hd.HSReadFile(dev, 1, info.data(), &len));
    EXPECT_EQ(std::string(1024, '\0'), info) << "formatted: file 1, all zero";
    EXPECT_EQ(HS_ERR_PIN_INCORRECT, hd.HSVerifyUserPin(dev, "000000"));
    EXPECT_EQ(HS_OK, hd.HSVerifyUserPin(dev, "739251"));
    hd.HSDisconnectDev(dev);
    ASSERT_EQ(HS_OK, hd.HSConnectDev(0, &dev));
    EXPECT_EQ(HS_ERR_FILE_NOT_FOUND, hd.HSReadFile(dev, 1, nullptr, &len)) << "unformatted: no file at all";
    EXPECT_EQ(HS_OK, hd.HSVerifyUserPin(dev, "739251")) << "the PIN from a file, line break dropped";
    hd.HSDisconnectDev(dev);

    // Zero tries left locks the key, so even the right PIN is refused. The handle opened next is
    // kept open across the removal that follows.
    ASSERT_EQ(0, Run({"set-file-key-retries", "2", "0"}, &out)) << out;
    ASSERT_EQ(HS_OK, hd.HSConnectDev(2, &dev));
    EXPECT_EQ(HS_ERR_PIN_LOCKED, hd.HSVerifyUserPin(dev, "739251"));
    ASSERT_EQ(0, Run({"remove-file-key", "2"}, &out)) << out;
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd.HSGetSerial(dev, serial)) << "removed under an open handle";
    hd.HSDisconnectDev(dev);
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd.HSConnectDev(2, &dev));

    std::vector<std::string> names;
    ASSERT_EQ(SAR_OK, skf().Devices(names, 0));
    EXPECT_TRUE(names.empty()) << "no SKF device among them";
    hd.Reset();
}

TEST_F(Tool, FileKeyRefusalsAndTheirExitCodes) {
    // Key 1 must exist before the table runs: the duplicate creation and the retry change both
    // address it.
    ASSERT_EQ(0, Run({"create-file-key", "1", "--serial", "HD1", "--user-pin-env", "SK_TEST_PIN"}));
    // Several rows sit just past a limit: index 4 after 3, a 33-character serial against 32, and
    // 1000 bytes of space for a 1024-byte file 1. Zero is refused for --retries at creation,
    // although set-file-key-retries accepts it.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"create-file-key", "1", "--serial", "HD1B", "--user-pin-env", "SK_TEST_PIN"}, 1, "already exists"},
        {{"create-file-key", "4", "--serial", "HD4", "--user-pin-env", "SK_TEST_PIN"}, 2, "0 to 3"},
        {{"create-file-key", "2", "--user-pin-env", "SK_TEST_PIN"}, 2, "--serial"},
        {{"create-file-key", "2", "--serial", "HD2"}, 2, "--user-pin-env"},
        {{"create-file-key", "2", "--serial", "HD2", "--user-pin-env", "SK_UNSET_VAR"}, 1, "not set"},
        {{"create-file-key", "2", "--serial", std::string(33, 'S'), "--user-pin-env", "SK_TEST_PIN"}, 1, "32"},
        {{"create-file-key", "2", "--serial", "HD2", "--user-pin-env", "SK_TEST_PIN", "--retries", "0"}, 2,
         "--retries"},
        {{"create-file-key", "2", "--serial", "HD2", "--user-pin-env", "SK_TEST_PIN", "--total-space", "1000",
          "--format"},
         1, "key information file"},
        {{"create-file-key", "2", "--serial", "HD2", "--user-pin", "1234"}, 2, "unknown option"},
        {{"remove-file-key", "3"}, 1, "no file key"},
        {{"set-file-key-retries", "1", "7"}, 2, "TRIES"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Prints args[1] as well, so every row needs at least two arguments.
        EXPECT_EQ(c.code, Run(c.args, &out)) << c.args[0] << " " << c.args[1] << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    }
    std::string out;
    ASSERT_EQ(0, Run({"list"}, &out));
    EXPECT_EQ(std::string::npos, out.find("file-key 2")) << "a refused key leaves nothing: " << out;
    // The space after HD1 matters: it would not match HD1B, so the refused duplicate must have
    // left the first serial in place.
    EXPECT_NE(std::string::npos, out.find("file-key 1 serial=HD1 ")) << out;
}

// A subject goes into the certificate as UTF8String only when it is UTF-8 text: natively the
// bytes as given must be UTF-8; on Windows the tool reads the Unicode command line, so the
// characters the system saw are written in UTF-8.
TEST_F(Tool, SubjectsAreWrittenAsUtf8OrRefused) {
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "HT0000000001", "--app", "APP1", "--user-pin-env",
                      "SK_TEST_PIN"}));
    // The GBK bytes fail as UTF-8 because 0xD6 opens a two-byte sequence and 0xD0 is not a
    // continuation byte. 0xE4 opens a three-byte sequence, and only one byte follows it.
    const std::string values[] = {
        "\xC3\xA9t\xC3\xA9",       // UTF-8
        "\xD6\xD0\xCE\xC4",        // GBK
        "\xE4\xB8",                // UTF-8 cut short
        "plain",
    };
    int n = 0;
    for (const std::string& value : values) {
        const std::string name = "C" + std::to_string(++n);
        // The expected outcome is decided from the text as the tool sees it, not from the raw
        // bytes, so the same table holds on platforms where the system converts the arguments
        // first.
        const std::string seen = ArgumentAsUtf8(value);
        std::string out;
        const int rc = Run({"add-container", "KEY1", "APP1", name, "--type", "sm2", "--subject", "CN=" + value}, &out);
        // Reads the certificate straight from the store, bypassing the driver, so the encoded
        // bytes themselves can be searched. Each value gets its own container, so an earlier
        // certificate cannot be mistaken for this one.
        const std::string cer =
            (softkey::store::Store(root()).ContainerPath("KEY1", "APP1", name) / "sign.cer").string();
        softkey::Bytes der;
        if (!softkey::der::IsUtf8(seen)) {
            EXPECT_NE(0, rc) << name << ": " << out;
            EXPECT_NE(std::string::npos, out.find("is not valid UTF-8")) << name << ": " << out;
            // A refusal may leave no certificate file or an empty one, but not one with content.
            EXPECT_FALSE(softkey::store::ReadWhole(cer, der) && !der.empty()) << name;
            continue;
        }
        ASSERT_EQ(0, rc) << name << ": " << out;
        ASSERT_TRUE(softkey::store::ReadWhole(cer, der)) << name;
        // The search covers tag, length and text together: "plain" is 0C 05 70 6C 61 69 6E. The
        // right characters under another string type, such as PrintableString with tag 13, would
        // not match.
        const softkey::Bytes expected = softkey::der::Utf8String(seen);
        EXPECT_NE(der.end(), std::search(der.begin(), der.end(), expected.begin(), expected.end()))
            << name << ": the subject as UTF8String " << softkey::ToHex(expected);
    }
}

// A missing object is named for what it is; a store that is not a folder is refused.
TEST_F(Tool, ErrorsNameTheMissingObject) {
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1", "--app", "APP1", "--user-pin-env", "SK_TEST_PIN"}));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"add-container", "NODEV", "APP1", "C", "--type", "sm2"}, "no device NODEV in the store "},
        {{"add-container", "KEY1", "NOAPP", "C", "--type", "sm2"}, "no application NOAPP on the device KEY1"},
        {{"add-app", "NODEV", "APP2", "--user-pin-env", "SK_TEST_PIN"}, "no device NODEV"},
        {{"delete-file", "NODEV", "APP1", "F"}, "no device NODEV"},
        {{"delete-file", "KEY1", "NOAPP", "F"}, "no application NOAPP on the device KEY1"},
        {{"delete-file", "KEY1", "APP1", "F"}, "file F: not found"},
        {{"export-cert", "KEY1", "APP1", "NOPE", "--out", "-"}, "certificate of the container NOPE: not found"},
        {{"set-retries", "NODEV", "APP1", "user", "1"}, "no device NODEV"},
        {{"set-present", "NODEV", "no"}, "no device NODEV"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(1, Run(c.args, &out)) << c.args[0];
        EXPECT_NE(std::string::npos, out.find(c.message)) << c.args[0] << ": " << out;
        EXPECT_EQ(std::string::npos, out.find("application NODEV")) << out;
    }
    std::string out;
    const std::string missing = root() + "/no-such-store";
    EXPECT_EQ(1, RunTool({"--store", missing, "list"}, &out));
    EXPECT_NE(std::string::npos, out.find("does not exist")) << out;
    EXPECT_EQ(1, RunTool({"--store", WriteFile("plain", "x"), "create-device", "K", "--serial", "S"}, &out));
    EXPECT_NE(std::string::npos, out.find("is not a folder")) << out;
}

TEST_F(Tool, VersionCommandHelpAndJsonList) {
    std::string out;
    ASSERT_EQ(0, RunTool({"--version"}, &out));
    EXPECT_EQ(0u, out.find("softkey " PJ_TEST_VERSION)) << out;
    ASSERT_EQ(0, RunTool({"create-device", "--help"}, &out));
    EXPECT_NE(std::string::npos, out.find("create-device DEV --serial SERIAL")) << out;
    EXPECT_NE(std::string::npos, out.find("[--total-space BYTES]")) << out;
    EXPECT_EQ(std::string::npos, out.find("add-app")) << out;
    EXPECT_EQ(2, RunTool({"frobnicate", "--help"}, &out));
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1", "--label", "L", "--app", "APP1", "--user-pin-env",
                      "SK_TEST_PIN", "--retries", "4"}));
    ASSERT_EQ(0, Run({"add-container", "KEY1", "APP1", "C1", "--type", "sm2"}));
    ASSERT_EQ(0, Run({"list", "--json"}, &out));
    EXPECT_EQ(0u, out.find("{\"devices\":[{\"name\":\"KEY1\",\"serial\":\"S1\",\"present\":true,")) << out;
    EXPECT_NE(std::string::npos, out.find("\"apps\":[{\"name\":\"APP1\",\"user_tries_left\":4,\"user_max_tries\":4,")) << out;
    EXPECT_NE(std::string::npos,
              out.find("\"containers\":[{\"name\":\"C1\",\"type\":\"sm2\",\"bits\":256,\"sign_key\":true,\"sign_cert\":true,"
                       "\"enc_cert\":false}]}]}],\"file_keys\":[]}"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("739251")) << "no PIN in a listing";
    ASSERT_EQ(0, Run({"create-file-key", "2", "--serial", "HD2", "--user-pin-env", "SK_TEST_PIN", "--format"}));
    ASSERT_EQ(0, Run({"list", "--json"}, &out));
    EXPECT_NE(std::string::npos, out.find("],\"file_keys\":[{\"number\":2,\"serial\":\"HD2\",\"total_space\":65536,"))
        << out;
    EXPECT_NE(std::string::npos, out.find("\"files\":[{\"number\":1,\"size\":1024}],\"containers\":[]}]}")) << out;
}

TEST_F(Tool, ImportRefusesWhatItCannotKeep) {
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1", "--app", "APP1", "--user-pin-env", "SK_TEST_PIN"}));
    ASSERT_EQ(0, Run({"add-container", "KEY1", "APP1", "C1", "--type", "sm2"}));
    std::string cert = FreshDir(CurrentTestName() + "_cert") + "/c.der";
    ASSERT_EQ(0, Run({"export-cert", "KEY1", "APP1", "C1", "--out", cert}));
    const std::string encrypted = FreshDir(CurrentTestName() + "_key") + "/k.pem";
    std::ofstream(encrypted, std::ios::binary) << "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"import", "KEY1", "APP1", "C2"}, 2, "--key FILE"},
        {{"import", "KEY1", "APP1", "C2", "--key", root() + "/none.pem"}, 1, "cannot read"},
        {{"import", "KEY1", "APP1", "C2", "--key", cert}, 1, "not a private key"},
        {{"import", "KEY1", "APP1", "C2", "--key", encrypted}, 1, "encrypted"},
        {{"import", "KEY1", "APP1", "C2", "--key", cert, "--cert", WriteFile("c.pem", "not a certificate")}, 1,
         "not one DER SEQUENCE"},
        {{"import-file-key", "4", "C", "--key", cert}, 2, "0 to 3"},
        {{"import", "--help"}, 0, "import DEV APP CONTAINER --key FILE [--cert FILE]"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(c.code, Run(c.args, &out)) << c.args.back() << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    }
    std::string out;
    ASSERT_EQ(0, Run({"list"}, &out));
    EXPECT_EQ(std::string::npos, out.find("container C2")) << "a refused import leaves no container: " << out;
}

TEST_F(Tool, UnplugAndPlugTakeAKeyOutAndBackOfEitherFamily) {
    const std::string pin = WriteFile("pin.txt", "739251");
    ASSERT_EQ(0, Run({"create-device", "KEY1", "--serial", "S1", "--app", "APP1", "--user-pin-file", pin}));
    ASSERT_EQ(0, Run({"create-file-key", "0", "--serial", "F1", "--user-pin-file", pin}));
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* listed;  // a line list shows afterwards, or null
    } steps[] = {
        {{"unplug", "KEY1"}, 0, "device KEY1 serial=S1 present=no"},
        {{"unplug", "KEY1"}, 0, "device KEY1 serial=S1 present=no"},
        {{"plug", "KEY1"}, 0, "device KEY1 serial=S1 present=yes"},
        {{"unplug", "--file-key", "0"}, 0, "file-key 0 serial=F1 total=65536 free=65536 user-tries=6/6 unplugged"},
        {{"plug", "--file-key", "0"}, 0, "file-key 0 serial=F1 total=65536 free=65536 user-tries=6/6\n"},
        {{"unplug", "NOKEY"}, 1, nullptr},
        {{"plug", "--file-key", "1"}, 1, nullptr},
        {{"unplug", "--file-key", "4"}, 2, nullptr},
        {{"plug"}, 2, nullptr},
        {{"unplug", "KEY1", "KEY2"}, 2, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
        EXPECT_EQ(step.exit, Run(step.args));
        if (step.listed == nullptr) continue;
        std::string out;
        ASSERT_EQ(0, Run({"list"}, &out));
        EXPECT_NE(std::string::npos, out.find(step.listed)) << out;
    }
    softkey::store::DeviceRecord rec;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadDevice("KEY1", rec));
    EXPECT_EQ(1u, rec.insertion) << "pulled out once: a second unplug of a key already out changes nothing";
}

}  // namespace
}  // namespace pj::testing
