// sealkey demo: a software SKF key in a folder of its own, issued for the test platform with
// three seals, then the client flow on it through the exports; then the same for a software
// file-API key.
//
// The folder holds everything the flow needs, so only the demo's own keys are visible to it:
//   bin/        sealkey, the product library, its companions, the soft drivers under the
//               names the product looks for (SKF_APP, HD_HardAPI) and the soft CryptoAPI provider
//               (softcsp) of the file-API key; the client commands run from here
//   providers/  natively the registration of that provider (PJ_CRYPTO_PROVIDERS names the
//               folder); on Windows providers are registered in the system's registry instead
//   store/      the soft SKF key itself (see softkey/store/Store.h)
//   filestore/  the soft file-API key, number 0, in a store of its own: the library selects an
//               SKF key over a file-API key, so its flow runs where no SKF key is
//   programfiles/  natively the Program Files folder the product searches: empty, so no HaiTai
//               driver is found
//   tmp/        the temporary folder of the flow (the product's pic.dat lands here)
//   pictures/   the drawn seals; out/ what the client commands read back
//   pin.txt     the soft SKF key's user PIN; file-pin.txt the file-API key's
//
// Management of the SKF key runs in this process, bound explicitly to the soft driver in bin/;
// the file-API operator finds its driver by the library search only, so management of that key
// runs from bin/ like the client flow. Every command runs with SEALKEY_EXPECT_SERIAL naming the
// demo's key, so it stops rather than act on any other key, and with SEALKEY_CHARSET naming the
// character set its texts are typed in; each command is shown exactly as it runs.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "ExitCodes.h"
#include "Files.h"
#include "Product.h"
#include "System.h"
#include "Text.h"
#include "api/AcceptedPlatforms.h"
#include "gif/Gif.h"
#include "store/FileKeyStore.h"
#include "store/Store.h"
#include "token/SessionContext.h"
#include "tool/Provision.h"

namespace sealkey {

namespace {

namespace fs = std::filesystem;

constexpr char kDevice[] = "DEMOKEY";
constexpr char kApplication[] = "SEALAPP";
constexpr char kContainer[] = "SIGNING";
constexpr char kHolder[] = "示例用户|0001";
constexpr char kDocument[] =
    "Contract 2024-017 between the demo buyer and the demo supplier: the parties agree to the terms above.\n";

struct DemoSeal {
    const char* name;  // GBK, as every literal of this build
    int width;
    int height;
    bool round;
    bool plain;  // kept as a plain GIF file rather than the codec's form
};

const DemoSeal kSeals[] = {
    {"合同专用章", 96, 96, true, false},
    {"财务专用章", 128, 128, true, true},
    {"DEMO 发票专用章", 200, 100, false, true},
};

// ---- pictures ------------------------------------------------------------------------------------

bool InStar(double x, double y, double radius) {
    // Even-odd test against a five-pointed star with its points on radius.
    constexpr double kPi = 3.14159265358979323846;
    double px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? radius : radius * 0.38;
        const double a = -kPi / 2 + i * kPi / 5;
        px[i] = r * std::cos(a);
        py[i] = r * std::sin(a);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) inside = !inside;
    }
    return inside;
}

pj::gif::Picture Draw(const DemoSeal& seal) {
    pj::gif::Picture picture;
    picture.width = seal.width;
    picture.height = seal.height;
    picture.palette = {0xFF, 0xFF, 0xFF, 0xD4, 0x1E, 0x24};  // paper, seal red
    picture.pixels.assign(static_cast<std::size_t>(seal.width) * static_cast<std::size_t>(seal.height), 0);
    const double cx = (seal.width - 1) / 2.0;
    const double cy = (seal.height - 1) / 2.0;
    for (int y = 0; y < seal.height; ++y) {
        for (int x = 0; x < seal.width; ++x) {
            bool red = false;
            if (seal.round) {
                const double outer = seal.width / 2.0 - 1;
                const double d = std::hypot(x - cx, y - cy);
                red = (d <= outer && d >= outer - seal.width / 16.0) || InStar(x - cx, y - cy, outer * 0.45);
            } else {
                const int edge = std::min(std::min(x, seal.width - 1 - x), std::min(y, seal.height - 1 - y));
                red = edge < 4 || edge == 7 || (y > cy - 3 && y < cy + 3 && edge > 14);
            }
            if (red) picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(seal.width) + static_cast<std::size_t>(x)] = 1;
        }
    }
    return picture;
}

// ---- steps -----------------------------------------------------------------------------------------

std::string Digits(std::mt19937& random, int count) {
    std::string text;
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + digit(random)));
    return text;
}

bool Copy(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

void Heading(const std::string& text) {
    std::printf("\n== %s\n", text.c_str());
    std::fflush(stdout);
}

// An argument as a shell takes it back: as it is when it holds nothing a shell reads itself,
// else in double quotes, or in single quotes when it holds what double quotes still read.
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t|&;<>()$`\\\"'*?[]#~{}!") == std::string::npos) return arg;
    // (A backslash stays in double quotes, so a Windows path reads the same in either shell.)
    if (arg.find_first_of("$`\"!") == std::string::npos && arg.find("\\\\") == std::string::npos) {
        return "\"" + arg + "\"";
    }
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Shows a command line before it runs, exactly as it runs (its texts are already in the
// character set they are typed in).
void Echo(const std::vector<std::string>& args) {
    std::string line = "$ sealkey";
    for (const std::string& arg : args) line += " " + Quoted(arg);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A management step, run in this process with the demo's own settings.
// shown: the options the globals already hold, shown before the command.
int Manage(const Globals& globals, int (*run)(const Globals&, const ParsedArgs&), std::vector<std::string> shown,
           const std::vector<std::string>& args) {
    shown.insert(shown.end(), args.begin(), args.end());
    Echo(shown);
    ParsedArgs parsed;
    parsed.positional.clear();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(arg);
        } else if (arg == "--plain") {
            parsed.flags.insert(arg);
        } else if (i + 1 < args.size()) {
            parsed.values[arg] = args[++i];
        }
    }
    const int rc = run(globals, parsed);
    std::fflush(stdout);
    return rc;
}

// A demo text as typed in the flow's character set (which TakeOptions made sure can type it).
std::string TypedText(const Globals& globals, const std::string& gbk) {
    std::string typed;
    return Typed(globals, gbk, typed) ? typed : gbk;
}

// The flow's character set as SEALKEY_CHARSET names it.
const char* CharsetName(const Globals& globals) {
    switch (globals.input) {
        case Charset::Gbk: return "gbk";
        case Charset::Utf8: return "utf8";
        case Charset::Terminal: break;
    }
    return "auto";
}

int Stopped(const std::string& step, int rc) {
    Fail(rc == kExitOk ? kExitInternal : rc, "demo stopped: " + step + " failed (exit " + std::to_string(rc) + ")");
    return rc == kExitOk ? kExitInternal : rc;
}

// ---- the demo's story ----------------------------------------------------------------------------

// What the steps share: the demo's folder and what it has made there so far.
struct Demo {
    Globals caller;  // the caller's settings, with the demo's character set
    FamilyChoice family = FamilyChoice::Any;  // the keys to make: both, or one family's
    bool printEnvironment = false;  // --print-env: standard output carries only the key's settings
    std::string keyType;
    fs::path root;
    fs::path bin;
    fs::path self;
    std::string driverName;  // the soft driver's file in bin/
    std::string fileDriverName;  // the soft file-API driver's file in bin/
    std::string providerName;    // the soft CryptoAPI provider's file in bin/
    std::string store;
    std::string fileStore;
    // What a user sets to reach the demo's keys again.
    std::vector<std::pair<std::string, std::string>> keyEnvironment;
    std::vector<std::pair<std::string, std::string>> fileKeyEnvironment;
    std::string serial;
    std::string fileSerial;
    std::vector<std::string> pictures;  // relative to the folder

    std::string Program() const { return (bin / self.filename()).string(); }
};

int TakeOptions(const Globals& given, const ParsedArgs& args, Demo& demo) {
    demo.caller = given;
    // The seals' names must be typed in the flow's character set; a terminal that has no form
    // for them (an ASCII-only locale) gets the flow in UTF-8, and says so.
    std::string typed;
    bool typeable = Typed(demo.caller, kHolder, typed);
    for (const DemoSeal& seal : kSeals) typeable = typeable && Typed(demo.caller, seal.name, typed);
    if (!typeable) {
        demo.caller.charset = demo.caller.input = Charset::Utf8;
    }
    if (!args.positional.empty()) return Fail(kExitUsage, "demo takes options only; see 'sealkey demo --help'");
    demo.keyType = args.Get("--key-type", "sm2");
    if (demo.keyType != "sm2" && demo.keyType != "rsa") {
        return Fail(kExitUsage, "--key-type takes sm2 or rsa, not '" + demo.keyType + "'");
    }
    if (!demo.caller.driver.empty() || !demo.caller.expectSerial.empty()) {
        return Fail(kExitUsage, "demo makes its own keys and drivers; --driver and --expect-serial do not apply");
    }
    // --family makes the key of that family only; the commands of the flow choose for themselves.
    demo.family = demo.caller.family;
    demo.caller.family = FamilyChoice::Any;
    demo.printEnvironment = args.Has("--print-env");
    if (demo.printEnvironment && demo.family == FamilyChoice::Any) {
        return Fail(kExitUsage, "--print-env needs --family skf or --family file: the two keys live in stores of their own");
    }
    if (!demo.caller.serial.empty()) return Fail(kExitUsage, "demo makes its own keys; --serial does not apply");
    return kExitOk;
}

// A new folder, or one the caller names that is new or empty, with the demo's sub-folders.
int MakeFolder(std::string folder, Demo& demo) {
    std::error_code ec;
    if (folder.empty()) {
        folder = sys::MakeTemporaryFolder("sealkey-demo-");
        if (folder.empty()) return Fail(kExitFile, "cannot make a temporary folder; set TMPDIR or give --dir DIR");
    } else if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) {
        return Fail(kExitUsage, "the folder " + folder + " is not empty; give a new or empty one with --dir");
    }
    demo.root = fs::absolute(fs::path(folder), ec).make_preferred();
    for (const char* sub : {"bin", "store", "filestore", "programfiles", "tmp", "pictures", "out"}) {
        fs::create_directories(demo.root / sub, ec);
        if (ec) return Fail(kExitFile, "cannot make " + (demo.root / sub).string() + ": " + ec.message());
    }
    demo.bin = demo.root / "bin";
    demo.store = (demo.root / "store").string();
    demo.fileStore = (demo.root / "filestore").string();
    return kExitOk;
}

// Where the soft drivers and the provider are: beside the product in a build tree, in the test
// keys' own folder where they are installed (kept apart from the product and the system's
// libraries).
std::string TestKeysFolder(const std::string& productFolder) {
    std::error_code ec;
    if (fs::exists(fs::path(productFolder) / LibraryFile("softskf"), ec)) return productFolder;
    const std::string installed = JoinPath(FolderOf(sys::ExecutablePath()), SEALKEY_INSTALLED_TESTKEYS_FOLDER);
    if (fs::exists(fs::path(installed) / LibraryFile("softskf"), ec)) return installed;
    return productFolder;
}

// The programs of the flow, copied so that the flow runs where only they are.
int CopyPrograms(Demo& demo) {
    const std::string productFolder = FolderOf(ProductLibraryPath(demo.caller));
    const std::string testKeys = TestKeysFolder(productFolder);
    demo.self = sys::ExecutablePath();
    demo.driverName = LibraryFile("SKF_APP");
    demo.fileDriverName = LibraryFile("HD_HardAPI");
    demo.providerName = LibraryFile("softcsp");
    std::string error;
    const std::vector<std::pair<fs::path, fs::path>> copies = {
        {demo.self, demo.bin / demo.self.filename()},
        {fs::path(ProductLibraryPath(demo.caller)), demo.bin / LibraryFile("PJ_DidoRedoDave")},
        {fs::path(productFolder) / LibraryFile("REVuz"), demo.bin / LibraryFile("REVuz")},
        {fs::path(productFolder) / LibraryFile("VIRovozoDozazer"), demo.bin / LibraryFile("VIRovozoDozazer")},
        {fs::path(testKeys) / LibraryFile("softskf"), demo.bin / demo.driverName},
        {fs::path(testKeys) / LibraryFile("softhd"), demo.bin / demo.fileDriverName},
        {fs::path(testKeys) / demo.providerName, demo.bin / demo.providerName},
    };
    for (const auto& copy : copies) {
        if (!Copy(copy.first, copy.second, error)) return Fail(kExitFile, error + "; build the tree first");
    }
    sys::MakeExecutable(demo.Program());
    return kExitOk;
}

// The environment of the flow: the soft driver presents the demo's store, the product finds no
// driver outside the folder, and its temporary files stay inside.
int SetFlowEnvironment(Demo& demo) {
    const std::string tmp = (demo.root / "tmp").string();
    // The temporary folder is for the flow only; the rest is what reaches the key again.
    demo.keyEnvironment = {{"SOFTKEY_STORE", demo.store}};
    if (sys::LibrariesFoundThroughEnvironment()) {
        demo.keyEnvironment.push_back({"LD_LIBRARY_PATH", demo.bin.string()});
        demo.keyEnvironment.push_back({"PJ_PROGRAM_FILES", (demo.root / "programfiles").string()});
    }
    bool envOk = sys::SetEnvironment("SOFTKEY_STORE_SKF_APP", demo.store.c_str()) &&
                 sys::SetEnvironment("TMPDIR", tmp.c_str()) && sys::SetEnvironment("TMP", tmp.c_str()) &&
                 sys::SetEnvironment("TEMP", tmp.c_str());
    for (const auto& variable : demo.keyEnvironment) {
        envOk = envOk && sys::SetEnvironment(variable.first.c_str(), variable.second.c_str());
    }
    if (!envOk) return Fail(kExitInternal, "cannot set the demo's environment");
    return kExitOk;
}

// A PIN in a file of the folder, readable by its owner only; the PIN is wiped.
int WritePinFile(const Demo& demo, const char* name, std::string& pin) {
    const std::string pinFile = (demo.root / name).string();
    std::string pinLine = pin + "\n";
    const bool pinWritten = WriteWholeFile(pinFile, pinLine.data(), pinLine.size());
    softkey::Wipe(pin);
    softkey::Wipe(pinLine);
    std::error_code ec;
    fs::permissions(pinFile, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (!pinWritten) return Fail(kExitFile, "cannot write " + pinFile);
    return kExitOk;
}

// The soft key: one device, one application, one signing container; its PIN goes to pin.txt.
int MakeSoftKey(Demo& demo) {
    std::random_device seed;
    std::mt19937 random(seed());
    demo.serial = "SKDEMO" + Digits(random, 8);
    std::string pin = Digits(random, 6);
    std::string error;
    softkey::store::Store softStore{fs::path(demo.store)};
    softkey::store::DeviceRecord device;
    device.name = kDevice;
    device.serial = demo.serial;
    device.label = "sealkey demo";
    if (softStore.CreateDevice(device) != softkey::store::Status::Ok) {
        return Fail(kExitFile, "cannot make the soft key in " + demo.store);
    }
    softkey::provision::AppSpec app;
    app.name = kApplication;
    app.userPin = pin;
    // Like a real key, it signs only after the user PIN; the client flow verifies it first.
    const bool appMade = softkey::provision::AddApp(softStore, kDevice, app, error);
    softkey::Wipe(app.userPin);
    if (!appMade) return Fail(kExitFile, "cannot make the soft key's application: " + error);
    softkey::provision::ContainerSpec container;
    container.name = kContainer;
    container.type = demo.keyType == "rsa" ? softkey::store::KeyType::Rsa : softkey::store::KeyType::Sm2;
    container.bits = 2048;
    container.subject = "CN=Demo Seal Holder,O=sealkey demo,C=CN";
    if (!softkey::provision::AddContainer(softStore, kDevice, kApplication, container, error)) {
        return Fail(kExitFile, "cannot make the soft key's signing container: " + error);
    }
    return WritePinFile(demo, "pin.txt", pin);
}

// The soft file-API key: number 0 (the one the library opens) of its own store, fresh from the
// vendor (no file at all, so init formats it), with one container of an RSA 2048 signing key and
// its certificate for its CryptoAPI provider; its PIN goes to file-pin.txt.
int MakeFileKey(Demo& demo) {
    std::random_device seed;
    std::mt19937 random(seed());
    demo.fileSerial = "HDDEMO" + Digits(random, 8);
    softkey::provision::FileKeySpec spec;
    spec.number = 0;
    spec.serial = demo.fileSerial;
    spec.userPin = Digits(random, 6);
    softkey::provision::ContainerSpec container;
    container.name = kContainer;
    container.type = softkey::store::KeyType::Rsa;
    container.bits = 2048;
    container.subject = "CN=Demo Seal Holder,O=sealkey demo,C=CN";
    spec.containers.push_back(container);
    softkey::store::FileKeyStore fileKeys{fs::path(demo.fileStore)};
    std::string error;
    const bool made = softkey::provision::AddFileKey(fileKeys, spec, error);
    if (!made) {
        softkey::Wipe(spec.userPin);
        return Fail(kExitFile, "cannot make the soft file-API key in " + demo.fileStore + ": " + error);
    }
    return WritePinFile(demo, "file-pin.txt", spec.userPin);
}

// The document the flow signs, and the seals' pictures.
int WriteDocumentAndPictures(Demo& demo) {
    const std::string document = (demo.root / "document.txt").string();
    if (!WriteWholeFile(document, kDocument, sizeof(kDocument) - 1)) return Fail(kExitFile, "cannot write " + document);
    for (std::size_t i = 0; i < sizeof(kSeals) / sizeof(kSeals[0]); ++i) {
        const std::vector<std::uint8_t> gif = pj::gif::Encode(Draw(kSeals[i]));
        const std::string path = "pictures/seal-" + std::to_string(i + 1) + ".gif";
        if (!WriteWholeFile((demo.root / path).string(), gif.data(), gif.size())) return Fail(kExitFile, "cannot write " + path);
        demo.pictures.push_back(path);
    }
    return kExitOk;
}

// From here on the demo works in its folder, as the commands it shows do.
int EnterFolder(const Demo& demo) {
    std::error_code ec;
    fs::current_path(demo.root, ec);
    if (ec) return Fail(kExitFile, "cannot enter " + demo.root.string());
    return kExitOk;
}

void Introduce(const Demo& demo) {
    std::printf("sealkey demo in %s\n", demo.root.string().c_str());
    std::printf("Everything it makes stays in that folder; remove it when done with:\n  %s\n",
                sys::RemoveFolderCommand(demo.root.string()).c_str());
    std::printf("A software SKF key, serial %s, with its user PIN in pin.txt and a %s signing key.\n",
                demo.serial.c_str(), demo.keyType == "rsa" ? "RSA 2048" : "SM2");
    std::printf("Every command below runs with %s=%s, so it stops on any other key, and with\n"
                "%s=%s, the character set its texts are typed in; the management commands bind the\n"
                "soft driver with --driver.\n",
                kExpectSerialVariable, demo.serial.c_str(), kCharsetVariable, CharsetName(demo.caller));
}

// Issuing: init for the test platform, then the three seals, in this process through the
// operator bound to the demo's own driver.
int IssueKey(const Demo& demo) {
    Globals manage = demo.caller;
    manage.driver = (demo.bin / demo.driverName).string();
    manage.expectSerial = demo.serial;
    manage.yes = true;
    const std::vector<std::string> shown = {"--driver", manage.driver, "--yes"};
    const std::string testRow = std::to_string(pj::api::TestPlatformRowNumber());

    Heading("Issuing the key (management, through the SKF operator)");
    // Texts given to the commands are what a user would type in the flow's character set.
    const std::string holder = TypedText(manage, kHolder);
    if (int rc = Manage(manage, RunInit, shown, {"init", "--platform", testRow, "--user-id", holder, "--mode", "1"}); rc != kExitOk) {
        return Stopped("init", rc);
    }
    for (std::size_t i = 0; i < sizeof(kSeals) / sizeof(kSeals[0]); ++i) {
        std::vector<std::string> command = {"add-seal", "--name", TypedText(manage, kSeals[i].name), "--picture", demo.pictures[i],
                                            "--time", "2024-05-20 09:30:00"};
        if (i == 0) command.insert(command.end(), {"--last-time", "2030-12-31"});
        if (kSeals[i].plain) command.push_back("--plain");
        if (int rc = Manage(manage, RunAddSeal, shown, command); rc != kExitOk) return Stopped("add-seal", rc);
    }
    return kExitOk;
}

// Commands each run as a program of its own from bin/, with the options every one of them takes
// after its own, on the key with this serial (SEALKEY_EXPECT_SERIAL, SEALKEY_CHARSET).
int RunFromBin(const Demo& demo, const std::string& serial, const std::vector<std::string>& common,
               const std::vector<std::vector<std::string>>& steps) {
    if (!sys::SetEnvironment(kExpectSerialVariable, serial.c_str()) ||
        !sys::SetEnvironment(kCharsetVariable, CharsetName(demo.caller))) {
        return Fail(kExitInternal, "cannot set the demo's environment");
    }
    for (const std::vector<std::string>& step : steps) {
        std::vector<std::string> childArgs = step;
        childArgs.insert(childArgs.end(), common.begin(), common.end());
        Echo(childArgs);
        const int rc = sys::RunProgram(demo.Program(), childArgs);
        if (rc == kExitNoKey) {
            Fail(kExitNoKey, "demo stopped: its session is not on its own soft key " + serial +
                                 " (another key answered first); remove other keys and run it again");
            return kExitNoKey;
        }
        // The command named first, after any option that chooses the family.
        std::size_t name = 0;
        while (name + 1 < step.size() && step[name] == "--family") name += 2;
        if (rc != kExitOk) return Stopped(step[name], rc < 0 ? kExitInternal : rc);
    }
    return kExitOk;
}

// The client flow: each command a program of its own, run from bin/ through the exports.
int RunClientFlow(const Demo& demo) {
    Heading("The client flow (through the library's exports, run from bin/)");
    const std::vector<std::vector<std::string>> steps = {
        {"info"},
        {"seals"},
        {"seal", "1", "--picture", "out/seal-1.gif", "--record", "out/seal-1.rec"},
        {"seal", "2", "--picture", "out/seal-2.gif", "--record", "out/seal-2.rec"},
        {"seal", "3", "--picture", "out/seal-3.gif", "--record", "out/seal-3.rec"},
        {"seals", "--html", "out/seals.html"},
        {"verify-pin", "--pin-file", "pin.txt"},
        {"cert", "--out", "out/cert.pem", "--pem"},
        {"sign", "--in", "document.txt", "--out", "out/document.sig", "--verify", "--pin-file", "pin.txt"},
    };
    return RunFromBin(demo, demo.serial, {}, steps);
}

// ---- the second family ---------------------------------------------------------------------------

// From here on the soft drivers present the file-API key's own store, where no SKF key is: the
// library selects an SKF key over a file-API key.
int EnterFileStore(Demo& demo) {
    demo.fileKeyEnvironment = {{"SOFTKEY_STORE", demo.fileStore}};
    for (const auto& variable : demo.keyEnvironment) {
        if (variable.first != "SOFTKEY_STORE") demo.fileKeyEnvironment.push_back(variable);
    }
    bool envOk = true;
    for (const char* name : {"SOFTKEY_STORE", "SOFTKEY_STORE_SKF_APP", "SOFTKEY_STORE_HD_HARDAPI"}) {
        envOk = envOk && sys::SetEnvironment(name, demo.fileStore.c_str());
    }
    if (!envOk) return Fail(kExitInternal, "cannot set the demo's environment");
    return kExitOk;
}

// The file-API key's CryptoAPI provider, the soft one in bin/, under the name the library asks
// for. True when the client flow reaches it; otherwise the reason is shown.
bool ReachProvider(Demo& demo) {
    std::string where;
    const std::string module = (demo.bin / demo.providerName).string();
    if (sys::ReachCryptoProvider(pj::token::kHuadaProviderName, module, (demo.root / "providers").string(),
                                 demo.fileKeyEnvironment, where)) {
        std::printf("Its certificate and signatures come from its CryptoAPI provider \"%s\", the soft\n"
                    "provider %s, registered in %s.\n",
                    pj::token::kHuadaProviderName, ("bin/" + demo.providerName).c_str(), where.c_str());
        return true;
    }
    std::printf("Its certificate and signatures come from its CryptoAPI provider \"%s\", which is\n"
                "not registered on this system, so cert and sign are left out below. To register the soft\n"
                "provider: %s\n",
                pj::token::kHuadaProviderName, where.c_str());
    return false;
}

// The file-API key's story: issued and given seals through its own operator, then the client
// flow through the exports, all from bin/.
int RunFileKeyStory(Demo& demo) {
    if (int rc = MakeFileKey(demo); rc != kExitOk) return rc;
    if (int rc = EnterFileStore(demo); rc != kExitOk) return rc;
    Heading("A file-API key (the second family)");
    std::printf("A software file-API key, serial %s, number 0 of its own store filestore/, with its user\n"
                "PIN in file-pin.txt. The library selects an SKF key over a file-API key, so from here on\n"
                "the soft drivers present filestore/ (SOFTKEY_STORE, SOFTKEY_STORE_SKF_APP and\n"
                "SOFTKEY_STORE_HD_HARDAPI name it), where this key is the only one. Its operator finds\n"
                "its driver, %s, by the library search, so its management runs from bin/ too,\n"
                "with %s=%s and --yes.\n",
                demo.fileSerial.c_str(), ("bin/" + demo.fileDriverName).c_str(), kExpectSerialVariable, demo.fileSerial.c_str());
    const std::size_t before = demo.fileKeyEnvironment.size();
    const bool provider = ReachProvider(demo);
    for (std::size_t i = before; i < demo.fileKeyEnvironment.size(); ++i) {
        std::printf("The client flow runs with %s=%s.\n", demo.fileKeyEnvironment[i].first.c_str(),
                    demo.fileKeyEnvironment[i].second.c_str());
    }

    Heading("Issuing the file-API key (management, through the file-API operator, run from bin/)");
    const std::string testRow = std::to_string(pj::api::TestPlatformRowNumber());
    std::vector<std::vector<std::string>> issue = {
        {"--family", "file", "init", "--platform", testRow, "--user-id", TypedText(demo.caller, kHolder), "--mode", "1"},
    };
    // Every picture goes through the codec: the file-API operator offers no plain form.
    for (std::size_t i = 0; i < sizeof(kSeals) / sizeof(kSeals[0]); ++i) {
        std::vector<std::string> command = {"--family", "file", "add-seal", "--name", TypedText(demo.caller, kSeals[i].name),
                                            "--picture", demo.pictures[i], "--time", "2024-05-20 09:30:00"};
        if (i == 0) command.insert(command.end(), {"--last-time", "2030-12-31"});
        issue.push_back(command);
    }
    issue.push_back({"--family", "file", "status"});
    if (int rc = RunFromBin(demo, demo.fileSerial, {"--yes"}, issue); rc != kExitOk) return rc;

    Heading("The client flow on the file-API key (through the library's exports, run from bin/)");
    std::vector<std::vector<std::string>> steps = {
        {"info"},
        {"seals"},
        {"seal", "1", "--picture", "out/file-seal-1.gif", "--record", "out/file-seal-1.rec"},
        {"seal", "2", "--picture", "out/file-seal-2.gif", "--record", "out/file-seal-2.rec"},
        {"seal", "3", "--picture", "out/file-seal-3.gif", "--record", "out/file-seal-3.rec"},
        {"seals", "--html", "out/file-seals.html"},
        {"verify-pin", "--pin-file", "file-pin.txt"},
    };
    if (provider) {
        // GetSignCert reads the certificate through the provider; the library's RawSignData signs
        // on SKF keys only, so the signature is made by the file-API operator through it.
        steps.push_back({"cert", "--out", "out/file-cert.pem", "--pem"});
        steps.push_back({"sign", "--in", "document.txt", "--out", "out/file-document.sig", "--through-provider",
                         "--verify", "--pin-file", "file-pin.txt"});
    }
    return RunFromBin(demo, demo.fileSerial, {}, steps);
}

std::string Settings(const std::vector<std::pair<std::string, std::string>>& environment) {
    std::string settings;
    for (const auto& variable : environment) settings += " " + variable.first + "=" + variable.second;
    return settings;
}

// Where the demo's folder is and how to remove it: said at the end of every run that made it,
// whether the run succeeded or stopped.
void ShowFolder(const Demo& demo) {
    std::printf("The demo's folder is %s; remove it with:\n  %s\n", demo.root.string().c_str(),
                sys::RemoveFolderCommand(demo.root.string()).c_str());
}

// Where the pictures read back are, and how to reach the keys again.
void ShowWhatIsLeft(const Demo& demo) {
    Heading("Done");
    std::printf("The seal pictures read back through GetSealInfo are in %s:\n", (demo.root / "out").string().c_str());
    for (const char* prefix : {"seal-", "file-seal-"}) {
        if ((prefix[0] == 's') != (demo.family != FamilyChoice::File) && demo.family != FamilyChoice::Any) continue;
        for (int i = 1; i <= 3; ++i) {
            std::printf("  %s\n", (demo.root / "out" / (prefix + std::to_string(i) + ".gif")).string().c_str());
        }
    }
    std::printf("Each key's seals on one page (open it in a browser; its print preview shows them at real size):\n");
    if (demo.family != FamilyChoice::File) std::printf("  %s\n", (demo.root / "out" / "seals.html").string().c_str());
    if (demo.family != FamilyChoice::Skf) std::printf("  %s\n", (demo.root / "out" / "file-seals.html").string().c_str());
    if (demo.family != FamilyChoice::File) {
        std::printf("The soft SKF key stays in %s; to use it again, run %s with%s.\n", demo.store.c_str(),
                    demo.Program().c_str(), Settings(demo.keyEnvironment).c_str());
    }
    if (demo.family != FamilyChoice::Skf) {
        std::printf("The soft file-API key stays in %s; to use it again, run %s with%s.\n", demo.fileStore.c_str(),
                    demo.Program().c_str(), Settings(demo.fileKeyEnvironment).c_str());
    }
    ShowFolder(demo);
}

}  // namespace

namespace {

// Everything after the folder is made.
int RunDemoIn(Demo& demo) {
    const bool skf = demo.family != FamilyChoice::File;
    const bool file = demo.family != FamilyChoice::Skf;
    if (int rc = CopyPrograms(demo); rc != kExitOk) return rc;
    if (int rc = SetFlowEnvironment(demo); rc != kExitOk) return rc;
    if (skf) {
        if (int rc = MakeSoftKey(demo); rc != kExitOk) return rc;
    }
    if (int rc = WriteDocumentAndPictures(demo); rc != kExitOk) return rc;
    if (int rc = EnterFolder(demo); rc != kExitOk) return rc;
    if (skf) {
        Introduce(demo);
        if (int rc = IssueKey(demo); rc != kExitOk) return rc;
        if (int rc = RunClientFlow(demo); rc != kExitOk) return rc;
    }
    if (file) {
        if (int rc = RunFileKeyStory(demo); rc != kExitOk) return rc;
    }
    ShowWhatIsLeft(demo);
    return kExitOk;
}

// --print-env: the settings that reach the demo's key, as lines of the platform's shell, and the
// program to run with them.
void PrintEnvironment(const Demo& demo) {
    const bool skf = demo.family == FamilyChoice::Skf;
    std::printf("%s\n", sys::ShellComment("the soft " + std::string(skf ? "SKF" : "file-API") + " key " +
                                          (skf ? demo.serial : demo.fileSerial) + " of " + demo.root.string() +
                                          "; run " + demo.Program() + " with:").c_str());
    for (const auto& variable : skf ? demo.keyEnvironment : demo.fileKeyEnvironment) {
        std::printf("%s\n", sys::ShellSetting(variable.first, variable.second).c_str());
    }
}

}  // namespace

int RunDemo(const Globals& given, const ParsedArgs& args) {
    Demo demo;
    if (int rc = TakeOptions(given, args, demo); rc != kExitOk) return rc;
    if (int rc = MakeFolder(args.Get("--dir"), demo); rc != kExitOk) return rc;
    // With --print-env the flow reports on standard error, so that standard output is the
    // settings alone (eval "$(sealkey --family file demo --print-env)").
    if (demo.printEnvironment && !sys::ReportOnStandardError(true)) {
        return Fail(kExitInternal, "cannot send the demo's report to standard error");
    }
    const int rc = RunDemoIn(demo);
    if (rc != kExitOk) ShowFolder(demo);
    if (demo.printEnvironment) {
        sys::ReportOnStandardError(false);
        if (rc == kExitOk) PrintEnvironment(demo);
    }
    return rc;
}

}  // namespace sealkey
