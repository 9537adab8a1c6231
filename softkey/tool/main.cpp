// softkey: makes and inspects soft keys in a store directory, in one line per step, e.g.
//
//   softkey --store DIR create-device KEY1 --serial HT0000000001 --app APP1 --user-pin-env PIN
//   softkey --store DIR add-container KEY1 APP1 C1 --type sm2
//   softkey --store DIR create-file-key 0 --serial HD0000000001 --user-pin-env PIN --format
//
// PINs never come from the command line itself (it is visible to every user of the machine):
// only from an environment variable or a file named on it. Nothing prints a PIN.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/Bytes.h"
#include "store/Conf.h"
#include "store/Files.h"
#include "store/Store.h"
#include "tool/Arguments.h"
#include "tool/CommandLine.h"
#include "tool/FileKeyCommands.h"
#include "tool/ImportCommands.h"
#include "tool/Provision.h"

namespace {

using namespace softkey;
using namespace softkey::tool;

const char kHelp[] =
    "Usage: softkey [--store DIR] COMMAND [ARGUMENTS]\n"
    "       softkey COMMAND --help\n"
    "       softkey --version\n"
    "\n"
    "Makes and inspects soft keys: SKF devices (by name) for the soft SKF driver and file-API\n"
    "keys (by number, 0 to 3) for the soft file-API driver. The store is DIR, else the\n"
    "directory named by SOFTKEY_STORE.\n"
    "\n"
    "Commands for SKF devices:\n"
    "  create-device DEV --serial SERIAL [--manufacturer TEXT] [--issuer TEXT] [--label TEXT]\n"
    "                [--total-space BYTES] [--absent] [--app APP PIN-OPTIONS]\n"
    "  add-app DEV APP PIN-OPTIONS\n"
    "  put-file DEV APP NAME --from FILE [--size BYTES] [--rights R] [--read-rights R]\n"
    "                [--write-rights R] [--replace]\n"
    "  delete-file DEV APP NAME\n"
    "  add-container DEV APP NAME --type rsa|sm2|empty [--bits 1024|2048] [--subject \"CN=...\"]\n"
    "                [--days N] [--no-sign-cert] [--no-sign-key] [--enc-cert]\n"
    "  export-cert DEV APP CONTAINER --out FILE|- [--enc]\n"
    "  import DEV APP CONTAINER --key FILE [--cert FILE]\n"
    "  set-free-space DEV BYTES|auto\n"
    "  set-present DEV yes|no\n"
    "  set-retries DEV APP user|admin N\n"
    "  remove-device DEV\n"
    "\n"
    "Commands for file-API keys:\n";

// After the file-key commands (kFileKeyHelp).
const char kHelpTail[] =
    "\n"
    "Both:\n"
    "  list [--json]                                 every SKF device and file-API key\n"
    "  unplug DEVICE | --file-key N                  pulls the key out: every call on it fails as on\n"
    "                a key that is gone, and handles from before stay dead once it is back\n"
    "  plug DEVICE | --file-key N                    plugs it back in\n"
    "  demo-key --family skf|file DIR [--key-type sm2|rsa]\n"
    "                a soft key of that family with three seals, issued for the test platform,\n"
    "                in the new folder DIR with the drivers and provider it needs; standard\n"
    "                output is the settings that reach it: eval \"$(softkey demo-key ...)\".\n"
    "                Runs sealkey's demo (sealkey beside softkey); needs no --store\n"
    "\n"
    "PIN-OPTIONS (a PIN is never given on the command line itself):\n"
    "  --user-pin-env VAR | --user-pin-file FILE     the user PIN (required)\n"
    "  --admin-pin-env VAR | --admin-pin-file FILE   the administrator PIN (default: the user PIN)\n"
    "  --retries N                                   user PIN tries (default 6)\n"
    "  --admin-retries N                             administrator PIN tries (default 6)\n"
    "  --create-rights R                             who may create files (default anyone)\n"
    "  --sign-without-login                          signing works without a verified user PIN\n"
    "\n"
    "Rights R: anyone (0xFF), user (0x10), admin (0x01), never (0x00), or a number.\n"
    "A file's size is fixed when it is put: the size of FILE, or --size when larger.\n"
    "--no-sign-cert keeps the signing key without its certificate; --no-sign-key --enc-cert\n"
    "makes a container that holds only an encryption certificate.\n"
    "\n"
    "FILE-KEY-PIN: --user-pin-env VAR | --user-pin-file FILE (required); --retries N (default 6).\n"
    "A file-API key is made empty (no file at all); --format gives it what a product's format\n"
    "leaves, file 1 of 1024 zero bytes. --total-space defaults to 65536.\n"
    "\n"
    "The store must be an existing folder. '-' as an output FILE is standard output.\n"
    "import and import-file-key make a container from a key pair made elsewhere and its\n"
    "certificate, PEM or DER: a PKCS#8 (PRIVATE KEY), PKCS#1 (RSA PRIVATE KEY) or SEC 1 (EC\n"
    "PRIVATE KEY, on the SM2 curve) key, unencrypted, and an X.509 certificate that must be the\n"
    "key's. RSA keys of 1024 or 2048 bits or SM2 keys; a file-API key's containers take RSA.\n"
    "list --json prints one object: {\"devices\": [{\"name\", \"serial\", \"present\", \"total_space\",\n"
    "\"free_space\", \"free_space_set\", \"label\", \"manufacturer\", \"apps\": [{\"name\",\n"
    "\"user_tries_left\", \"user_max_tries\", \"admin_tries_left\", \"admin_max_tries\",\n"
    "\"create_rights\", \"sign_needs_login\", \"files\": [{\"name\", \"size\", \"read\", \"write\"}],\n"
    "\"containers\": [{\"name\", \"type\", \"bits\", \"sign_key\", \"sign_cert\", \"enc_cert\"}]}]}],\n"
    "\"file_keys\": [{\"number\", \"serial\", \"total_space\", \"free_space\", \"user_tries_left\",\n"
    "\"user_max_tries\", \"files\": [{\"number\", \"size\"}], \"containers\": [{\"name\", \"type\",\n"
    "\"bits\", \"sign_key\", \"sign_cert\"}]}]}\n"
    "\n"
    "Environment:\n"
    "  SOFTKEY_STORE         the store when --store is not given (and the soft drivers' store)\n"
    "  SOFTKEY_STORE_<STEM>  the store of the soft driver loaded as <STEM> (SKF_APP, GEA,\n"
    "                        HD_HARDAPI), before SOFTKEY_STORE\n"
    "  SOFTKEY_CALL_LOG, SOFTKEY_FAIL, SOFTKEY_LATENCY, SOFTKEY_HOSTILE\n"
    "                        the soft drivers' test controls (see the softkey README)\n";

// The lines of the help that describe one command: its line and the ones continuing it.
std::string CommandHelp(const std::string& command) {
    const std::string all = std::string(kHelp) + kFileKeyHelp + kHelpTail;
    std::string found;
    std::size_t at = 0;
    bool inside = false;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        at = end + 1;
        const bool continuation = line.compare(0, 16, std::string(16, ' ')) == 0;
        if (inside && continuation) {
            found += line + "\n";
            continue;
        }
        inside = false;
        const std::string head = "  " + command;
        if (line.compare(0, head.size(), head) == 0 && (line.size() == head.size() || line[head.size()] == ' ')) {
            found += line + "\n";
            inside = true;
        }
    }
    return found;
}

const std::set<std::string> kPinValues = {"--app",         "--user-pin-env", "--user-pin-file", "--admin-pin-env",
                                          "--admin-pin-file", "--retries",   "--admin-retries", "--create-rights"};

bool Rights(const std::string& text, std::uint32_t& out) {
    if (text == "anyone") out = store::kRightsAnyone;
    else if (text == "user") out = store::kRightsUser;
    else if (text == "admin") out = store::kRightsAdmin;
    else if (text == "never") out = store::kRightsNever;
    else {
        std::uint64_t v;
        if (!Number(text, 0xFF, v)) return false;
        out = static_cast<std::uint32_t>(v);
    }
    return true;
}

std::string RightsText(std::uint32_t r) {
    switch (r) {
        case store::kRightsAnyone: return "anyone";
        case store::kRightsUser: return "user";
        case store::kRightsAdmin: return "admin";
        case store::kRightsNever: return "never";
        default: return "0x" + ToHex(Bytes{static_cast<std::uint8_t>(r)});
    }
}

// What is missing when a step on DEV (APP, NAME) found nothing: the device, the application or,
// when both are there, the object itself (what).
std::string Missing(const store::Store& store, const std::string& device, const std::string& app,
                    const std::string& what) {
    store::DeviceRecord d;
    if (store.LoadDevice(device, d) != store::Status::Ok) return "no device " + device + " in the store " + store.root().string();
    if (app.empty()) return what;
    store::AppRecord a;
    if (store.LoadApp(device, app, a) != store::Status::Ok) return "no application " + app + " on the device " + device;
    return what;
}

// A failed step's message: a missing object named, other failures as the store tells them.
std::string FailureText(const store::Store& store, store::Status status, const std::string& device,
                        const std::string& app, const std::string& what) {
    const std::string text = what + ": " + store::StatusText(status);
    if (status != store::Status::NotFound) return text;
    return Missing(store, device, app, text);
}

struct PinSpec {
    provision::AppSpec spec;
    ~PinSpec() {
        Wipe(spec.userPin);
        Wipe(spec.adminPin);
    }
};

int AddAppFrom(store::Store& store, const std::string& device, const std::string& app, const Args& args) {
    PinSpec p;
    p.spec.name = app;
    std::string error;
    if (!args.Has("--user-pin-env") && !args.Has("--user-pin-file")) {
        return Usage("application " + app + " needs --user-pin-env or --user-pin-file");
    }
    if (!ReadPin(args, "--user-pin-env", "--user-pin-file", p.spec.userPin, error) ||
        !ReadPin(args, "--admin-pin-env", "--admin-pin-file", p.spec.adminPin, error)) {
        return Failed(error);
    }
    std::uint64_t n;
    if (args.Has("--retries")) {
        if (!Number(args.Get("--retries"), 255, n) || n == 0) return Usage("--retries must be 1 to 255");
        p.spec.userRetries = static_cast<std::uint32_t>(n);
    }
    if (args.Has("--admin-retries")) {
        if (!Number(args.Get("--admin-retries"), 255, n) || n == 0) return Usage("--admin-retries must be 1 to 255");
        p.spec.adminRetries = static_cast<std::uint32_t>(n);
    }
    if (args.Has("--create-rights") && !Rights(args.Get("--create-rights"), p.spec.createFileRights)) {
        return Usage("bad --create-rights");
    }
    p.spec.signNeedsLogin = !args.flags.count("--sign-without-login");
    if (const std::string missing = Missing(store, device, "", ""); !missing.empty()) return Failed(missing);
    if (!provision::AddApp(store, device, p.spec, error)) return Failed(error);
    return kOk;
}

int CreateDevice(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    std::set<std::string> valued = {"--serial", "--manufacturer", "--issuer", "--label", "--total-space"};
    valued.insert(kPinValues.begin(), kPinValues.end());
    if (!Parse(rest, valued, {"--absent", "--sign-without-login"}, args, error)) return Usage(error);
    if (args.positional.size() != 1) return Usage("create-device takes one device name");
    if (!args.Has("--serial")) return Usage("create-device needs --serial");
    store::DeviceRecord rec;
    rec.name = args.positional[0];
    rec.serial = args.Get("--serial");
    rec.manufacturer = args.Get("--manufacturer", rec.manufacturer);
    rec.issuer = args.Get("--issuer", rec.issuer);
    rec.label = args.Get("--label", rec.name.substr(0, store::kMaxLabel));
    rec.present = !args.flags.count("--absent");
    if (args.Has("--total-space")) {
        std::uint64_t n;
        if (!Number(args.Get("--total-space"), 0xFFFFFFFFu, n)) return Usage("bad --total-space");
        rec.totalSpace = static_cast<std::uint32_t>(n);
    }
    if (!args.Has("--app")) {
        for (const char* o : {"--user-pin-env", "--user-pin-file", "--admin-pin-env", "--admin-pin-file",
                              "--retries", "--admin-retries", "--create-rights", "--sign-without-login"}) {
            if (args.Has(o)) return Usage(std::string(o) + " needs --app");
        }
    }
    if (store::Status s = store.CreateDevice(rec); s != store::Status::Ok) {
        return Failed("device " + rec.name + ": " + store::StatusText(s));
    }
    if (args.Has("--app")) {
        int rc = AddAppFrom(store, rec.name, args.Get("--app"), args);
        if (rc != kOk) {
            store.RemoveDevice(rec.name);  // one line makes a whole key or none
            return rc;
        }
    }
    return kOk;
}

int AddApp(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    std::set<std::string> valued = kPinValues;
    valued.erase("--app");
    if (!Parse(rest, valued, {"--sign-without-login"}, args, error)) return Usage(error);
    if (args.positional.size() != 2) return Usage("add-app takes DEV APP");
    return AddAppFrom(store, args.positional[0], args.positional[1], args);
}

int PutFile(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--from", "--size", "--rights", "--read-rights", "--write-rights"}, {"--replace"}, args, error)) {
        return Usage(error);
    }
    if (args.positional.size() != 3) return Usage("put-file takes DEV APP NAME");
    if (!args.Has("--from")) return Usage("put-file needs --from FILE");
    const std::string &dev = args.positional[0], &app = args.positional[1], &name = args.positional[2];
    Bytes content;
    if (!store::ReadWhole(args.Get("--from"), content)) return Failed("cannot read " + args.Get("--from"));
    store::FileRecord rec;
    rec.name = name;
    rec.size = static_cast<std::uint32_t>(content.size());
    if (args.Has("--size")) {
        std::uint64_t n;
        if (!Number(args.Get("--size"), 0xFFFFFFFFu, n) || n < content.size()) {
            return Usage("--size must hold the whole content");
        }
        rec.size = static_cast<std::uint32_t>(n);
    }
    std::uint32_t rights = store::kRightsAnyone;
    if (args.Has("--rights") && !Rights(args.Get("--rights"), rights)) return Usage("bad --rights");
    rec.readRights = rec.writeRights = rights;
    if (args.Has("--read-rights") && !Rights(args.Get("--read-rights"), rec.readRights)) {
        return Usage("bad --read-rights");
    }
    if (args.Has("--write-rights") && !Rights(args.Get("--write-rights"), rec.writeRights)) {
        return Usage("bad --write-rights");
    }
    store::FileRecord old;
    if (args.flags.count("--replace") && store.LoadFile(dev, app, name, old) == store::Status::Ok) {
        store.DeleteFile(dev, app, name);
    }
    if (store::Status s = store.CreateFile(dev, app, rec, content); s != store::Status::Ok) {
        return Failed(FailureText(store, s, dev, app, "file " + name));
    }
    return kOk;
}

int DeleteFile(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {}, {}, args, error)) return Usage(error);
    if (args.positional.size() != 3) return Usage("delete-file takes DEV APP NAME");
    store::Status s = store.DeleteFile(args.positional[0], args.positional[1], args.positional[2]);
    return s == store::Status::Ok ? kOk
                                  : Failed(FailureText(store, s, args.positional[0], args.positional[1],
                                                       "file " + args.positional[2]));
}

int AddContainer(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--type", "--bits", "--subject", "--days"}, {"--no-sign-cert", "--no-sign-key", "--enc-cert"},
               args, error)) {
        return Usage(error);
    }
    if (args.positional.size() != 3) return Usage("add-container takes DEV APP NAME");
    provision::ContainerSpec spec;
    spec.name = args.positional[2];
    if (!args.Has("--type") || !store::ParseKeyType(args.Get("--type"), spec.type)) {
        return Usage("add-container needs --type rsa|sm2|empty");
    }
    std::uint64_t n;
    if (args.Has("--bits")) {
        if (spec.type != store::KeyType::Rsa) return Usage("--bits is for RSA containers");
        if (!Number(args.Get("--bits"), 4096, n)) return Usage("bad --bits");
        spec.bits = static_cast<unsigned>(n);
    }
    if (args.Has("--days")) {
        if (!Number(args.Get("--days"), 36500, n) || n == 0) return Usage("bad --days");
        spec.days = static_cast<unsigned>(n);
    }
    spec.subject = args.Get("--subject");
    const bool empty = spec.type == store::KeyType::Empty;
    spec.signKey = !empty && !args.flags.count("--no-sign-key");
    spec.signCert = spec.signKey && !args.flags.count("--no-sign-cert");
    spec.encCert = args.flags.count("--enc-cert") > 0;
    if (const std::string missing = Missing(store, args.positional[0], args.positional[1], ""); !missing.empty()) {
        return Failed(missing);
    }
    if (!provision::AddContainer(store, args.positional[0], args.positional[1], spec, error)) return Failed(error);
    return kOk;
}

int ExportCert(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--out"}, {"--enc"}, args, error)) return Usage(error);
    if (args.positional.size() != 3 || !args.Has("--out")) return Usage("export-cert takes DEV APP CONTAINER --out FILE");
    Bytes der;
    store::Status s = store.LoadCertificate(args.positional[0], args.positional[1], args.positional[2],
                                            !args.flags.count("--enc"), der);
    if (s != store::Status::Ok) {
        return Failed(FailureText(store, s, args.positional[0], args.positional[1], "certificate of the container " +
                                                                                        args.positional[2]));
    }
    if (!WriteOutput(args.Get("--out"), der)) return Failed("cannot write " + args.Get("--out"));
    return kOk;
}

int SetFreeSpace(store::Store& store, const std::vector<std::string>& rest) {
    if (rest.size() != 2) return Usage("set-free-space takes DEV BYTES|auto");
    store::DeviceRecord rec;
    if (store.LoadDevice(rest[0], rec) != store::Status::Ok) return Failed(Missing(store, rest[0], "", ""));
    if (rest[1] == "auto") {
        rec.freeSpaceOverride.reset();
    } else {
        std::uint64_t n;
        if (!Number(rest[1], 0xFFFFFFFFu, n)) return Usage("bad free space " + rest[1]);
        rec.freeSpaceOverride = static_cast<std::uint32_t>(n);
    }
    return store.SaveDevice(rec) == store::Status::Ok ? kOk : Failed("cannot write device " + rest[0]);
}

int SetPresent(store::Store& store, const std::vector<std::string>& rest) {
    if (rest.size() != 2 || (rest[1] != "yes" && rest[1] != "no")) return Usage("set-present takes DEV yes|no");
    store::DeviceRecord rec;
    if (store.LoadDevice(rest[0], rec) != store::Status::Ok) return Failed(Missing(store, rest[0], "", ""));
    rec.present = rest[1] == "yes";
    return store.SaveDevice(rec) == store::Status::Ok ? kOk : Failed("cannot write device " + rest[0]);
}

// unplug and plug: an SKF device by name, a file-API key by its number after --file-key.
int Plug(store::Store& store, const std::string& command, const std::vector<std::string>& rest) {
    const bool in = command == "plug";
    store::Status status = store::Status::NotFound;
    std::string what;
    if (rest.size() == 2 && rest[0] == "--file-key") {
        std::uint64_t n = 0;
        if (!Number(rest[1], store::kFileKeySlots - 1, n)) return Usage("bad file-API key number " + rest[1]);
        status = store::FileKeyStore(store.root()).SetPlugged(static_cast<unsigned>(n), in);
        what = "file-API key " + rest[1];
    } else if (rest.size() == 1) {
        status = store.SetPlugged(rest[0], in);
        what = "device " + rest[0];
        if (status == store::Status::NotFound) return Failed(Missing(store, rest[0], "", ""));
    } else {
        return Usage(command + " takes DEVICE or --file-key N");
    }
    if (status == store::Status::NotFound) return Failed("no " + what);
    return status == store::Status::Ok ? kOk : Failed("cannot write " + what);
}

int SetRetries(store::Store& store, const std::vector<std::string>& rest) {
    if (rest.size() != 4 || (rest[2] != "user" && rest[2] != "admin")) {
        return Usage("set-retries takes DEV APP user|admin N");
    }
    store::AppRecord rec;
    if (store.LoadApp(rest[0], rest[1], rec) != store::Status::Ok) {
        return Failed(Missing(store, rest[0], rest[1], "application " + rest[1] + " cannot be read"));
    }
    store::PinRecord& pin = rest[2] == "user" ? rec.user : rec.admin;
    std::uint64_t n;
    if (!Number(rest[3], pin.maxRetries, n)) return Usage("N must be 0 to the PIN's maximum tries");
    pin.retriesLeft = static_cast<std::uint32_t>(n);
    return store.SaveApp(rest[0], rec) == store::Status::Ok ? kOk : Failed("cannot write application " + rest[1]);
}

int RemoveDevice(store::Store& store, const std::vector<std::string>& rest) {
    if (rest.size() != 1) return Usage("remove-device takes DEV");
    return store.RemoveDevice(rest[0]) == store::Status::Ok ? kOk : Failed(Missing(store, rest[0], "", "device " + rest[0] + " cannot be removed"));
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

// A JSON string of store text (names, serials, labels: bytes as given, control characters and
// bytes beyond ASCII escaped).
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* JsonBool(bool b) { return b ? "true" : "false"; }

int ListJson(store::Store& store) {
    std::vector<store::DeviceRecord> devices;
    store.ListDevices(devices);
    std::string out = "{\"devices\":[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const store::DeviceRecord& d = devices[i];
        if (i > 0) out += ",";
        out += "{\"name\":" + Json(d.name) + ",\"serial\":" + Json(d.serial) + ",\"present\":" + JsonBool(d.present) +
               ",\"total_space\":" + std::to_string(d.totalSpace) + ",\"free_space\":" +
               std::to_string(store.FreeSpace(d)) + ",\"free_space_set\":" + JsonBool(d.freeSpaceOverride.has_value()) +
               ",\"label\":" + Json(d.label) + ",\"manufacturer\":" + Json(d.manufacturer) + ",\"apps\":[";
        std::vector<store::AppRecord> apps;
        store.ListApps(d.name, apps);
        for (std::size_t j = 0; j < apps.size(); ++j) {
            const store::AppRecord& a = apps[j];
            if (j > 0) out += ",";
            out += "{\"name\":" + Json(a.name) + ",\"user_tries_left\":" + std::to_string(a.user.retriesLeft) +
                   ",\"user_max_tries\":" + std::to_string(a.user.maxRetries) + ",\"admin_tries_left\":" +
                   std::to_string(a.admin.retriesLeft) + ",\"admin_max_tries\":" + std::to_string(a.admin.maxRetries) +
                   ",\"create_rights\":" + Json(RightsText(a.createFileRights)) +
                   ",\"sign_needs_login\":" + JsonBool(a.signNeedsLogin) + ",\"files\":[";
            std::vector<store::FileRecord> files;
            store.ListFiles(d.name, a.name, files);
            for (std::size_t k = 0; k < files.size(); ++k) {
                const store::FileRecord& f = files[k];
                out += std::string(k > 0 ? "," : "") + "{\"name\":" + Json(f.name) + ",\"size\":" +
                       std::to_string(f.size) + ",\"read\":" + Json(RightsText(f.readRights)) +
                       ",\"write\":" + Json(RightsText(f.writeRights)) + "}";
            }
            out += "],\"containers\":[";
            std::vector<store::ContainerRecord> containers;
            store.ListContainers(d.name, a.name, containers);
            for (std::size_t k = 0; k < containers.size(); ++k) {
                const store::ContainerRecord& c = containers[k];
                out += std::string(k > 0 ? "," : "") + "{\"name\":" + Json(c.name) + ",\"type\":" +
                       Json(store::KeyTypeText(c.type)) + ",\"bits\":" + std::to_string(c.bits) +
                       ",\"sign_key\":" + JsonBool(c.hasSignKey) + ",\"sign_cert\":" + JsonBool(c.hasSignCert) +
                       ",\"enc_cert\":" + JsonBool(c.hasEncCert) + "}";
            }
            out += "]}";
        }
        out += "]}";
    }
    out += "],\"file_keys\":[";
    store::FileKeyStore fileKeys(store.root());
    std::vector<store::FileKeyRecord> keys;
    fileKeys.ListKeys(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const store::FileKeyRecord& k = keys[i];
        out += std::string(i > 0 ? "," : "") + "{\"number\":" + std::to_string(k.number) + ",\"serial\":" + Json(k.serial) +
               ",\"total_space\":" + std::to_string(k.totalSpace) + ",\"free_space\":" +
               std::to_string(fileKeys.FreeSpace(k)) + ",\"user_tries_left\":" + std::to_string(k.user.retriesLeft) +
               ",\"user_max_tries\":" + std::to_string(k.user.maxRetries) + ",\"files\":[";
        std::vector<store::FileKeyFile> files;
        fileKeys.ListFiles(k.number, files);
        for (std::size_t j = 0; j < files.size(); ++j) {
            out += std::string(j > 0 ? "," : "") + "{\"number\":" + std::to_string(files[j].number) + ",\"size\":" +
                   std::to_string(files[j].size) + "}";
        }
        out += "],\"containers\":[";
        std::vector<store::ContainerRecord> containers;
        fileKeys.Containers(k.number).List(containers);
        for (std::size_t j = 0; j < containers.size(); ++j) {
            const store::ContainerRecord& c = containers[j];
            out += std::string(j > 0 ? "," : "") + "{\"name\":" + Json(c.name) + ",\"type\":" +
                   Json(store::KeyTypeText(c.type)) + ",\"bits\":" + std::to_string(c.bits) +
                   ",\"sign_key\":" + JsonBool(c.hasSignKey) + ",\"sign_cert\":" + JsonBool(c.hasSignCert) + "}";
        }
        out += "]}";
    }
    out += "]}";
    std::printf("%s\n", out.c_str());
    return kOk;
}

int List(store::Store& store, const std::vector<std::string>& rest) {
    if (rest.size() == 1 && rest[0] == "--json") return ListJson(store);
    if (!rest.empty()) return Usage("list takes no arguments but --json");
    std::vector<store::DeviceRecord> devices;
    store.ListDevices(devices);
    store::FileKeyStore fileKeys(store.root());
    std::vector<store::FileKeyRecord> keys;
    fileKeys.ListKeys(keys);
    if (devices.empty() && keys.empty()) std::printf("no devices\n");
    for (const auto& d : devices) {
        std::printf("device %s serial=%s present=%s total=%u free=%u%s label=\"%s\" manufacturer=\"%s\"\n",
                    d.name.c_str(), d.serial.c_str(), YesNo(d.present), d.totalSpace, store.FreeSpace(d),
                    d.freeSpaceOverride ? " (set)" : "", d.label.c_str(), d.manufacturer.c_str());
        std::vector<store::AppRecord> apps;
        store.ListApps(d.name, apps);
        for (const auto& a : apps) {
            std::printf("  app %s user-tries=%u/%u admin-tries=%u/%u create-rights=%s sign-needs-login=%s\n",
                        a.name.c_str(), a.user.retriesLeft, a.user.maxRetries, a.admin.retriesLeft,
                        a.admin.maxRetries, RightsText(a.createFileRights).c_str(), YesNo(a.signNeedsLogin));
            std::vector<store::FileRecord> files;
            store.ListFiles(d.name, a.name, files);
            for (const auto& f : files) {
                std::printf("    file %s size=%u read=%s write=%s\n", f.name.c_str(), f.size,
                            RightsText(f.readRights).c_str(), RightsText(f.writeRights).c_str());
            }
            std::vector<store::ContainerRecord> containers;
            store.ListContainers(d.name, a.name, containers);
            for (const auto& c : containers) {
                std::printf("    container %s type=%s bits=%u sign-key=%s sign-cert=%s enc-cert=%s\n", c.name.c_str(),
                            store::KeyTypeText(c.type), c.bits, YesNo(c.hasSignKey), YesNo(c.hasSignCert),
                            YesNo(c.hasEncCert));
            }
        }
    }
    ListFileKeys(fileKeys);
    return kOk;
}

// The commands that work on a store.
const std::set<std::string> kStoreCommands = {
    "create-device", "add-app", "put-file", "delete-file", "add-container", "export-cert", "import",
    "set-free-space", "set-present", "set-retries", "remove-device", "list", "create-file-key",
    "remove-file-key", "export-file-key-cert", "import-file-key", "set-file-key-retries", "unplug", "plug"};

// demo-key: the seals are written through the product's own key operators, which sealkey
// binds; its demo makes the key, and this names the family and asks for the settings.
int DemoKey(const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--family", "--key-type"}, {}, args, error)) return Usage(error);
    const std::string family = args.Get("--family");
    if (family != "skf" && family != "file") return Usage("demo-key needs --family skf or --family file");
    if (args.positional.size() != 1) return Usage("demo-key takes one folder, new or empty");
    const std::string folder = ProgramFolder();
    const std::string sealkey = folder + ProgramFile("sealkey");
    std::error_code ec;
    if (folder.empty() || !std::filesystem::exists(sealkey, ec)) {
        return Failed("demo-key runs sealkey's demo, and there is no " + sealkey + " beside softkey");
    }
    std::vector<std::string> demo = {"--family", family, "demo", "--dir", args.positional[0], "--print-env"};
    if (args.Has("--key-type")) demo.insert(demo.end(), {"--key-type", args.Get("--key-type")});
    const int rc = RunProgram(sealkey, demo);
    if (rc != 0) return rc < 0 ? Failed("cannot run " + sealkey) : rc;
    return kOk;
}

int Run(std::vector<std::string> args) {
    std::string root;
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::printf("softkey %s (PJ_DidoRedoDave %s)\n", PJ_VERSION, PJ_VERSION);
        return kOk;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            // After a command: that command's own lines.
            for (std::size_t j = 0; j < i; ++j) {
                if (args[j] == "--store") {
                    ++j;
                    continue;
                }
                const std::string lines = CommandHelp(args[j]);
                if (lines.empty()) return Usage("unknown command " + args[j]);
                std::printf("Usage: softkey [--store DIR]\n%s\nSee 'softkey --help' for PIN-OPTIONS, rights and the "
                            "environment.\n",
                            lines.c_str());
                return kOk;
            }
            std::fputs(kHelp, stdout);
            std::fputs(kFileKeyHelp, stdout);
            std::fputs(kHelpTail, stdout);
            return kOk;
        }
        if (args[i] == "--store") {
            if (i + 1 >= args.size()) return Usage("--store needs a directory");
            root = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            --i;
        }
    }
    if (args.empty()) return Usage("no command");
    if (args[0] == "demo-key") return DemoKey(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!kStoreCommands.count(args[0])) return Usage("unknown command " + args[0]);
    if (root.empty()) {
        const char* env = std::getenv("SOFTKEY_STORE");
        if (!env || !*env) return Usage("no store: give --store DIR or set SOFTKEY_STORE");
        root = env;
    }
    {
        std::error_code ec;
        if (!std::filesystem::exists(root, ec)) {
            return Failed("the store " + root + " does not exist; make the folder first (a store is a folder)");
        }
        if (!std::filesystem::is_directory(root, ec)) return Failed("the store " + root + " is not a folder");
    }
    const std::string command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    store::Store store(root);
    if (command == "create-device") return CreateDevice(store, rest);
    if (command == "add-app") return AddApp(store, rest);
    if (command == "put-file") return PutFile(store, rest);
    if (command == "delete-file") return DeleteFile(store, rest);
    if (command == "add-container") return AddContainer(store, rest);
    if (command == "export-cert") return ExportCert(store, rest);
    if (command == "import") return ImportKey(store, rest);
    if (command == "set-free-space") return SetFreeSpace(store, rest);
    if (command == "set-present") return SetPresent(store, rest);
    if (command == "set-retries") return SetRetries(store, rest);
    if (command == "remove-device") return RemoveDevice(store, rest);
    if (command == "list") return List(store, rest);
    if (command == "unplug" || command == "plug") return Plug(store, command, rest);
    store::FileKeyStore fileKeys(root);
    if (command == "create-file-key") return CreateFileKey(fileKeys, rest);
    if (command == "remove-file-key") return RemoveFileKey(fileKeys, rest);
    if (command == "export-file-key-cert") return ExportFileKeyCert(fileKeys, rest);
    if (command == "import-file-key") return ImportFileKey(fileKeys, rest);
    if (command == "set-file-key-retries") return SetFileKeyRetries(fileKeys, rest);
    return Usage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A subject is written into certificates as UTF-8: take it as text, the rest as bytes (file
    // names stay in the code page the file functions expect).
    const std::vector<std::string> text = softkey::tool::TextArguments(argc, argv);
    for (std::size_t i = 0; i + 1 < args.size() && i + 1 < text.size(); ++i) {
        if (args[i] == "--subject") args[i + 1] = text[i + 1];
    }
    try {
        return Run(args);
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
}
