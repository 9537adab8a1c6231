#include "tool/FileKeyCommands.h"

#include <cstdio>

#include "crypto/Bytes.h"
#include "store/Files.h"
#include "tool/CommandLine.h"
#include "tool/Provision.h"

namespace softkey::tool {

const char kFileKeyHelp[] =
    "  create-file-key N --serial SERIAL FILE-KEY-PIN [--retries N] [--total-space BYTES]\n"
    "                [--format] [--container NAME]... [--empty-container NAME]...\n"
    "                [--bits 1024|2048] [--subject \"CN=...\"] [--days N] [--no-sign-cert]\n"
    "  export-file-key-cert N CONTAINER --out FILE|-\n"
    "  import-file-key N CONTAINER --key FILE [--cert FILE]\n"
    "  remove-file-key N\n"
    "  set-file-key-retries N TRIES\n";

namespace {

bool KeyNumber(const std::string& text, unsigned& out) {
    std::uint64_t n;
    if (!Number(text, store::kFileKeySlots - 1, n)) return false;
    out = static_cast<unsigned>(n);
    return true;
}

// --container NAME and --empty-container NAME may come several times: the key's CryptoAPI
// containers in the order given. They are taken out of the arguments before the rest is parsed.
bool TakeContainers(const std::vector<std::string>& in, std::vector<std::string>& rest,
                    std::vector<provision::ContainerSpec>& containers, std::string& error) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const bool keyed = in[i] == "--container";
        if (!keyed && in[i] != "--empty-container") {
            rest.push_back(in[i]);
            continue;
        }
        if (i + 1 >= in.size()) {
            error = in[i] + " needs a container name";
            return false;
        }
        provision::ContainerSpec spec;
        spec.name = in[++i];
        spec.type = keyed ? store::KeyType::Rsa : store::KeyType::Empty;
        spec.signKey = keyed;
        spec.signCert = keyed;
        containers.push_back(spec);
    }
    return true;
}

struct FileKeyPin {
    provision::FileKeySpec spec;
    ~FileKeyPin() { Wipe(spec.userPin); }
};

}  // namespace

int CreateFileKey(store::FileKeyStore& store, const std::vector<std::string>& all) {
    Args args;
    std::string error;
    FileKeyPin p;
    std::vector<std::string> rest;
    if (!TakeContainers(all, rest, p.spec.containers, error) ||
        !Parse(rest, {"--serial", "--user-pin-env", "--user-pin-file", "--retries", "--total-space", "--bits",
                      "--subject", "--days"},
               {"--format", "--no-sign-cert"}, args, error)) {
        return Usage(error);
    }
    if (args.positional.size() != 1 || !KeyNumber(args.positional[0], p.spec.number)) {
        return Usage("create-file-key takes one key number, 0 to 3");
    }
    if (!args.Has("--serial")) return Usage("create-file-key needs --serial");
    if (!args.Has("--user-pin-env") && !args.Has("--user-pin-file")) {
        return Usage("create-file-key needs --user-pin-env or --user-pin-file");
    }
    p.spec.serial = args.Get("--serial");
    std::uint64_t n;
    if (args.Has("--retries")) {
        if (!Number(args.Get("--retries"), 255, n) || n == 0) return Usage("--retries must be 1 to 255");
        p.spec.retries = static_cast<std::uint32_t>(n);
    }
    if (args.Has("--total-space")) {
        if (!Number(args.Get("--total-space"), 0xFFFFFFFFu, n)) return Usage("bad --total-space");
        p.spec.totalSpace = static_cast<std::uint32_t>(n);
    }
    p.spec.format = args.flags.count("--format") > 0;
    const bool keyOptions = args.Has("--bits") || args.Has("--subject") || args.Has("--days") || args.Has("--no-sign-cert");
    if (keyOptions && p.spec.containers.empty()) return Usage("--bits, --subject, --days and --no-sign-cert go with --container");
    for (provision::ContainerSpec& container : p.spec.containers) {
        if (container.type == store::KeyType::Empty) continue;
        if (args.Has("--bits")) {
            if (!Number(args.Get("--bits"), 4096, n)) return Usage("bad --bits");
            container.bits = static_cast<unsigned>(n);
        }
        if (args.Has("--days")) {
            if (!Number(args.Get("--days"), 36500, n) || n == 0) return Usage("bad --days");
            container.days = static_cast<unsigned>(n);
        }
        container.subject = args.Get("--subject");
        container.signCert = !args.flags.count("--no-sign-cert");
    }
    if (!ReadPin(args, "--user-pin-env", "--user-pin-file", p.spec.userPin, error)) return Failed(error);
    if (!provision::AddFileKey(store, p.spec, error)) return Failed(error);
    return kOk;
}

int ExportFileKeyCert(store::FileKeyStore& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--out"}, {}, args, error)) return Usage(error);
    unsigned number = 0;
    if (args.positional.size() != 2 || !KeyNumber(args.positional[0], number) || !args.Has("--out")) {
        return Usage("export-file-key-cert takes N CONTAINER --out FILE");
    }
    store::FileKeyRecord rec;
    if (store.LoadKey(number, rec) != store::Status::Ok) return Failed("no file key " + args.positional[0]);
    Bytes der;
    store::Status s = store.Containers(number).LoadCertificate(args.positional[1], true, der);
    if (s != store::Status::Ok) return Failed("certificate: " + std::string(store::StatusText(s)));
    if (!WriteOutput(args.Get("--out"), der)) return Failed("cannot write " + args.Get("--out"));
    return kOk;
}

int RemoveFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest) {
    unsigned number = 0;
    if (rest.size() != 1 || !KeyNumber(rest[0], number)) return Usage("remove-file-key takes a key number, 0 to 3");
    return store.RemoveKey(number) == store::Status::Ok ? kOk : Failed("no file key " + rest[0]);
}

int SetFileKeyRetries(store::FileKeyStore& store, const std::vector<std::string>& rest) {
    unsigned number = 0;
    if (rest.size() != 2 || !KeyNumber(rest[0], number)) return Usage("set-file-key-retries takes N TRIES");
    store::FileKeyRecord rec;
    if (store.LoadKey(number, rec) != store::Status::Ok) return Failed("no file key " + rest[0]);
    std::uint64_t n;
    if (!Number(rest[1], rec.user.maxRetries, n)) return Usage("TRIES must be 0 to the PIN's maximum tries");
    rec.user.retriesLeft = static_cast<std::uint32_t>(n);
    return store.SaveKey(rec) == store::Status::Ok ? kOk : Failed("cannot write file key " + rest[0]);
}

void ListFileKeys(const store::FileKeyStore& store) {
    std::vector<store::FileKeyRecord> keys;
    store.ListKeys(keys);
    for (const auto& k : keys) {
        std::printf("file-key %u serial=%s total=%u free=%u user-tries=%u/%u%s\n", k.number, k.serial.c_str(),
                    k.totalSpace, store.FreeSpace(k), k.user.retriesLeft, k.user.maxRetries,
                    k.present ? "" : " unplugged");
        std::vector<store::FileKeyFile> files;
        store.ListFiles(k.number, files);
        for (const auto& f : files) std::printf("  file %u size=%u\n", f.number, f.size);
        std::vector<store::ContainerRecord> containers;
        store.Containers(k.number).List(containers);
        for (const auto& c : containers) {
            std::printf("  container %s type=%s bits=%u sign-key=%s sign-cert=%s\n", c.name.c_str(),
                        store::KeyTypeText(c.type), c.bits, c.hasSignKey ? "yes" : "no", c.hasSignCert ? "yes" : "no");
        }
    }
}

}  // namespace softkey::tool
