#include "tool/FileKeyCommands.h"

#include <cstdio>

#include "crypto/Bytes.h"
#include "tool/CommandLine.h"
#include "tool/Provision.h"

namespace softkey::tool {

const char kFileKeyHelp[] =
    "  create-file-key N --serial SERIAL FILE-KEY-PIN [--retries N] [--total-space BYTES]\n"
    "                [--format]\n"
    "  remove-file-key N\n"
    "  set-file-key-retries N TRIES\n";

namespace {

bool KeyNumber(const std::string& text, unsigned& out) {
    std::uint64_t n;
    if (!Number(text, store::kFileKeySlots - 1, n)) return false;
    out = static_cast<unsigned>(n);
    return true;
}

struct FileKeyPin {
    provision::FileKeySpec spec;
    ~FileKeyPin() { Wipe(spec.userPin); }
};

}  // namespace

int CreateFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--serial", "--user-pin-env", "--user-pin-file", "--retries", "--total-space"}, {"--format"},
               args, error)) {
        return Usage(error);
    }
    FileKeyPin p;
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
    if (!ReadPin(args, "--user-pin-env", "--user-pin-file", p.spec.userPin, error)) return Failed(error);
    if (!provision::AddFileKey(store, p.spec, error)) return Failed(error);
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
        std::printf("file-key %u serial=%s total=%u free=%u user-tries=%u/%u\n", k.number, k.serial.c_str(),
                    k.totalSpace, store.FreeSpace(k), k.user.retriesLeft, k.user.maxRetries);
        std::vector<store::FileKeyFile> files;
        store.ListFiles(k.number, files);
        for (const auto& f : files) std::printf("  file %u size=%u\n", f.number, f.size);
    }
}

}  // namespace softkey::tool
