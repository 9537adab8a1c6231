#include "tool/Provision.h"

#include "tool/KeyFiles.h"

#include "store/Containers.h"
#include "tool/Certificate.h"
#include "token/KeyInfo.h"

namespace softkey::provision {

namespace {

bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool Fail(std::string& error, const std::string& what, store::Status status) {
    return Fail(error, what + ": " + store::StatusText(status));
}

// One key pair of the container's type with its self-signed certificate.
bool MakeKey(const ContainerSpec& spec, bool encryption, store::KeyPair& key, Bytes& cert, std::string& error) {
    key.type = spec.type;
    cert::Request request;
    request.subject = spec.subject.empty() ? "CN=" + spec.name : spec.subject;
    request.days = spec.days;
    request.encryption = encryption;
    if (spec.type == store::KeyType::Rsa) {
        if (!RsaGenerate(spec.bits, key.rsa)) return Fail(error, "RSA key generation failed");
        return cert::SelfSignedRsa(key.rsa, request, cert, error);
    }
    if (!Sm2Generate(key.sm2)) return Fail(error, "SM2 key generation failed");
    return cert::SelfSignedSm2(key.sm2, request, cert, error);
}

// The container made in the folder: keys and certificates first, then the container, so a
// failure leaves no half-made container behind.
bool MakeContainer(store::ContainerFolder& folder, const ContainerSpec& spec, std::string& error) {
    store::ContainerRecord rec;
    rec.name = spec.name;
    rec.type = spec.type;
    const bool keyed = spec.type != store::KeyType::Empty;
    if (!keyed && (spec.signKey || spec.signCert || spec.encCert)) {
        return Fail(error, "an empty container holds no keys");
    }
    if (spec.signCert && !spec.signKey) return Fail(error, "a signing certificate needs the signing key");
    if (spec.type == store::KeyType::Rsa) {
        if (spec.bits != 1024 && spec.bits != 2048) return Fail(error, "RSA keys are 1024 or 2048 bits");
        rec.bits = spec.bits;
    } else if (spec.type == store::KeyType::Sm2) {
        rec.bits = 256;
    }
    store::KeyPair sign, enc;
    Bytes signCert, encCert;
    struct Wiper {
        store::KeyPair& a;
        store::KeyPair& b;
        ~Wiper() {
            a.Wipe();
            b.Wipe();
        }
    } wiper{sign, enc};
    if (spec.signKey && !MakeKey(spec, false, sign, signCert, error)) return false;
    if (spec.encCert && !MakeKey(spec, true, enc, encCert, error)) return false;

    if (store::Status s = folder.Create(rec); s != store::Status::Ok) {
        return Fail(error, "container " + spec.name, s);
    }
    if (spec.signKey) {
        if (store::Status s = folder.SaveSignKey(spec.name, sign); s != store::Status::Ok) {
            return Fail(error, "signing key", s);
        }
        if (spec.signCert) {
            if (store::Status s = folder.SaveCertificate(spec.name, true, signCert);
                s != store::Status::Ok) {
                return Fail(error, "signing certificate", s);
            }
        }
    }
    if (spec.encCert) {
        store::PublicKey pub;
        pub.type = spec.type;
        pub.n = enc.rsa.n;
        pub.e = enc.rsa.e;
        pub.x = enc.sm2.x;
        pub.y = enc.sm2.y;
        if (store::Status s = folder.SaveEncPublicKey(spec.name, pub); s != store::Status::Ok) {
            return Fail(error, "encryption key", s);
        }
        if (store::Status s = folder.SaveCertificate(spec.name, false, encCert); s != store::Status::Ok) {
            return Fail(error, "encryption certificate", s);
        }
    }
    return true;
}


}  // namespace

bool AddApp(store::Store& store, const std::string& device, const AppSpec& spec, std::string& error) {
    if (spec.userPin.empty()) return Fail(error, "the user PIN may not be empty");
    if (spec.userRetries == 0 || spec.userRetries > 255 || spec.adminRetries == 0 || spec.adminRetries > 255) {
        return Fail(error, "retries must be 1 to 255");
    }
    store::AppRecord rec;
    rec.name = spec.name;
    rec.createFileRights = spec.createFileRights;
    rec.signNeedsLogin = spec.signNeedsLogin;
    const std::string& admin = spec.adminPin.empty() ? spec.userPin : spec.adminPin;
    if (!store::MakePin(spec.userPin, spec.userRetries, rec.user) ||
        !store::MakePin(admin, spec.adminRetries, rec.admin)) {
        return Fail(error, "PIN hashing failed");
    }
    store::Status s = store.CreateApp(device, rec);
    return s == store::Status::Ok || Fail(error, "application " + spec.name, s);
}

bool AddContainer(store::Store& store, const std::string& device, const std::string& app, const ContainerSpec& spec,
                  std::string& error) {
    store::AppRecord existing;
    if (store.LoadApp(device, app, existing) != store::Status::Ok) {
        return Fail(error, "no application " + app + " on device " + device);
    }
    store::ContainerFolder folder = store.Containers(device, app);
    return MakeContainer(folder, spec, error);
}

bool AddFileKeyContainer(store::FileKeyStore& store, unsigned number, const ContainerSpec& spec, std::string& error) {
    store::FileKeyRecord existing;
    if (store.LoadKey(number, existing) != store::Status::Ok) return Fail(error, "no file key " + std::to_string(number));
    if (spec.type == store::KeyType::Sm2) return Fail(error, "a file key's containers hold RSA keys");
    if (spec.encCert) return Fail(error, "a file key's containers hold signing keys only");
    store::ContainerFolder folder = store.Containers(number);
    return MakeContainer(folder, spec, error);
}

bool AddFileKey(store::FileKeyStore& store, const FileKeySpec& spec, std::string& error) {
    if (!store::FileKeyStore::ValidNumber(spec.number)) return Fail(error, "key numbers are 0 to 3");
    if (!store::FileKeyStore::ValidSerial(spec.serial)) {
        return Fail(error, "the serial is at most 32 printable bytes");
    }
    if (spec.userPin.empty()) return Fail(error, "the user PIN may not be empty");
    if (spec.retries == 0 || spec.retries > 255) return Fail(error, "retries must be 1 to 255");
    if (spec.format && spec.totalSpace < pj::token::kKeyInfoFileSize) {
        return Fail(error, "a formatted key needs room for its key information file");
    }
    store::FileKeyRecord rec;
    rec.number = spec.number;
    rec.serial = spec.serial;
    rec.totalSpace = spec.totalSpace;
    if (!store::MakePin(spec.userPin, spec.retries, rec.user)) return Fail(error, "PIN hashing failed");
    const std::string what = "file key " + std::to_string(spec.number);
    if (store::Status s = store.CreateKey(rec); s != store::Status::Ok) return Fail(error, what, s);
    if (spec.format) {
        const auto size = static_cast<std::uint32_t>(pj::token::kKeyInfoFileSize);
        if (store::Status s = store.CreateFile(spec.number, kFormatFileNumber, size); s != store::Status::Ok) {
            store.RemoveKey(spec.number);
            return Fail(error, what, s);
        }
    }
    for (const ContainerSpec& container : spec.containers) {
        if (!AddFileKeyContainer(store, spec.number, container, error)) {
            store.RemoveKey(spec.number);
            return false;
        }
    }
    return true;
}

namespace {

bool ImportInto(store::ContainerFolder& folder, const std::string& name, const store::KeyPair& key,
                const Bytes& certificate, std::string& error) {
    if (key.type != store::KeyType::Rsa && key.type != store::KeyType::Sm2) return Fail(error, "no key to import");
    if (!certificate.empty() && !keyfiles::CertificateMatches(certificate, key, error)) return false;
    store::ContainerRecord rec;
    rec.name = name;
    rec.type = key.type;
    rec.bits = key.type == store::KeyType::Rsa ? key.rsa.Bits() : 256;
    if (store::Status s = folder.Create(rec); s != store::Status::Ok) return Fail(error, "container " + name, s);
    if (store::Status s = folder.SaveSignKey(name, key); s != store::Status::Ok) return Fail(error, "signing key", s);
    if (!certificate.empty()) {
        if (store::Status s = folder.SaveCertificate(name, true, certificate); s != store::Status::Ok) {
            return Fail(error, "signing certificate", s);
        }
    }
    return true;
}

}  // namespace

bool ImportContainer(store::Store& store, const std::string& device, const std::string& app, const std::string& name,
                     const store::KeyPair& key, const Bytes& certificate, std::string& error) {
    store::AppRecord existing;
    if (store.LoadApp(device, app, existing) != store::Status::Ok) {
        return Fail(error, "no application " + app + " on device " + device);
    }
    store::ContainerFolder folder = store.Containers(device, app);
    return ImportInto(folder, name, key, certificate, error);
}

bool ImportFileKeyContainer(store::FileKeyStore& store, unsigned number, const std::string& name,
                            const store::KeyPair& key, const Bytes& certificate, std::string& error) {
    store::FileKeyRecord existing;
    if (store.LoadKey(number, existing) != store::Status::Ok) return Fail(error, "no file key " + std::to_string(number));
    if (key.type != store::KeyType::Rsa) return Fail(error, "a file key's containers hold RSA keys");
    store::ContainerFolder folder = store.Containers(number);
    return ImportInto(folder, name, key, certificate, error);
}

}  // namespace softkey::provision
