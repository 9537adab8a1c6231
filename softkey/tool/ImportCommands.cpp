#include "tool/ImportCommands.h"

#include "crypto/Bytes.h"
#include "store/Files.h"
#include "tool/CommandLine.h"
#include "tool/KeyFiles.h"
#include "tool/Provision.h"

namespace softkey::tool {

namespace {

// The key pair (and the certificate, when --cert names one) from their files.
int ReadFiles(const Args& args, store::KeyPair& key, Bytes& certificate) {
    if (!args.Has("--key")) return Usage("import needs --key FILE (the private key, PEM or DER)");
    std::string error;
    certificate.clear();
    if (args.Has("--cert")) {
        Bytes file;
        if (!store::ReadWhole(args.Get("--cert"), file)) return Failed("cannot read " + args.Get("--cert"));
        if (!keyfiles::ReadCertificate(file, certificate, error)) return Failed(args.Get("--cert") + ": " + error);
    }
    Bytes file;
    if (!store::ReadWhole(args.Get("--key"), file)) return Failed("cannot read " + args.Get("--key"));
    const bool read = keyfiles::ReadPrivateKey(file, certificate.empty() ? nullptr : &certificate, key, error);
    Wipe(file);
    if (!read) return Failed(args.Get("--key") + ": " + error);
    return kOk;
}

}  // namespace

int ImportKey(store::Store& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--key", "--cert"}, {}, args, error)) return Usage(error);
    if (args.positional.size() != 3) return Usage("import takes DEV APP CONTAINER --key FILE [--cert FILE]");
    store::KeyPair key;
    Bytes certificate;
    if (int rc = ReadFiles(args, key, certificate); rc != kOk) return rc;
    const bool done = provision::ImportContainer(store, args.positional[0], args.positional[1], args.positional[2], key,
                                                 certificate, error);
    key.Wipe();
    return done ? kOk : Failed(error);
}

int ImportFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest) {
    Args args;
    std::string error;
    if (!Parse(rest, {"--key", "--cert"}, {}, args, error)) return Usage(error);
    if (args.positional.size() != 2) return Usage("import-file-key takes N CONTAINER --key FILE [--cert FILE]");
    std::uint64_t number = 0;
    if (!Number(args.positional[0], 3, number)) return Usage("file key numbers are 0 to 3");
    store::KeyPair key;
    Bytes certificate;
    if (int rc = ReadFiles(args, key, certificate); rc != kOk) return rc;
    const bool done = provision::ImportFileKeyContainer(store, static_cast<unsigned>(number), args.positional[1], key,
                                                        certificate, error);
    key.Wipe();
    return done ? kOk : Failed(error);
}

}  // namespace softkey::tool
