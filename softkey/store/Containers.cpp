#include "store/Containers.h"

#include "store/Conf.h"
#include "store/Files.h"
#include "store/Folders.h"
#include "store/Names.h"

namespace softkey::store {

namespace {

using namespace folders;

constexpr char kContainerConf[] = "container.conf";
constexpr char kSignKey[] = "sign.key";
constexpr char kSignCert[] = "sign.cer";
constexpr char kEncKey[] = "enc.pub";
constexpr char kEncCert[] = "enc.cer";

}  // namespace

fs::path ContainerFolder::Path(const std::string& container) const { return folder_ / EncodeName(container); }

Status ContainerFolder::List(std::vector<ContainerRecord>& out) const {
    out.clear();
    for (const std::string& name : ChildNames(folder_, kContainerConf)) {
        ContainerRecord record;
        if (Load(name, record) == Status::Ok) out.push_back(record);
    }
    SortBySeq(out);
    return Status::Ok;
}

Status ContainerFolder::Load(const std::string& container, ContainerRecord& out) const {
    if (!ValidName(container, kMaxContainerName)) return Status::NotFound;
    fs::path dir = Path(container);
    Conf conf;
    if (!Conf::Load(dir / kContainerConf, conf)) return Status::NotFound;
    out = ContainerRecord{};
    out.name = container;
    if (!ParseKeyType(conf.GetOr("type", "empty"), out.type)) return Status::Corrupt;
    if (!conf.BoundedNumber32("bits", 0, kMaxKeyBits, out.bits)) return Status::Corrupt;
    out.seq = conf.NumberOr("seq", 0);
    out.hasSignKey = Exists(dir / kSignKey);
    out.hasSignCert = Exists(dir / kSignCert);
    out.hasEncKey = Exists(dir / kEncKey);
    out.hasEncCert = Exists(dir / kEncCert);
    return Status::Ok;
}

Status ContainerFolder::Create(ContainerRecord record) {
    if (!ValidName(record.name, kMaxContainerName)) return Status::BadName;
    fs::path dir = Path(record.name);
    if (Exists(dir / kContainerConf)) return Status::Exists;
    if (!MakeDirs(folder_)) return Status::Io;
    record.seq = NextSeq(folder_, kContainerConf);
    if (!MakeDirs(dir)) return Status::Io;
    Conf conf;
    conf.SetNumber("seq", record.seq);
    conf.Set("type", KeyTypeText(record.type));
    conf.SetNumber("bits", record.bits);
    return conf.Save(dir / kContainerConf) ? Status::Ok : Status::Io;
}

Status ContainerFolder::SaveSignKey(const std::string& container, const KeyPair& key) {
    ContainerRecord record;
    if (Status s = Load(container, record); s != Status::Ok) return s;
    if (key.type != record.type) return Status::BadValue;
    Conf conf;
    if (key.type == KeyType::Rsa) {
        conf.Set("alg", "rsa");
        conf.Set("n", ToHex(key.rsa.n));
        conf.Set("e", ToHex(key.rsa.e));
        conf.Set("d", ToHex(key.rsa.d));
        conf.Set("p", ToHex(key.rsa.p));
        conf.Set("q", ToHex(key.rsa.q));
        conf.Set("u", ToHex(key.rsa.u));
    } else if (key.type == KeyType::Sm2) {
        conf.Set("alg", "sm2");
        conf.Set("curve", "sm2p256v1");
        conf.Set("d", ToHex(key.sm2.d));
        conf.Set("x", ToHex(key.sm2.x));
        conf.Set("y", ToHex(key.sm2.y));
    } else {
        return Status::BadValue;
    }
    bool ok = conf.Save(Path(container) / kSignKey, true);
    conf.Wipe();
    return ok ? Status::Ok : Status::Io;
}

Status ContainerFolder::LoadSignKey(const std::string& container, KeyPair& out) const {
    ContainerRecord record;
    if (Status s = Load(container, record); s != Status::Ok) return s;
    Conf conf;
    if (!Conf::Load(Path(container) / kSignKey, conf)) return Status::NotFound;
    out = KeyPair{};
    std::string alg = conf.GetOr("alg", "");
    bool ok = false;
    if (alg == "rsa" && record.type == KeyType::Rsa) {
        out.type = KeyType::Rsa;
        ok = HexField(conf, "n", out.rsa.n) && HexField(conf, "e", out.rsa.e) && HexField(conf, "d", out.rsa.d) &&
             HexField(conf, "p", out.rsa.p) && HexField(conf, "q", out.rsa.q) && HexField(conf, "u", out.rsa.u);
    } else if (alg == "sm2" && record.type == KeyType::Sm2) {
        out.type = KeyType::Sm2;
        ok = HexField(conf, "d", out.sm2.d) && HexField(conf, "x", out.sm2.x) && HexField(conf, "y", out.sm2.y) &&
             out.sm2.d.size() == kSm2FieldBytes && out.sm2.x.size() == kSm2FieldBytes &&
             out.sm2.y.size() == kSm2FieldBytes;
    }
    conf.Wipe();
    if (!ok) {
        out.Wipe();
        return Status::Corrupt;
    }
    return Status::Ok;
}

Status ContainerFolder::SaveEncPublicKey(const std::string& container, const PublicKey& key) {
    ContainerRecord record;
    if (Status s = Load(container, record); s != Status::Ok) return s;
    if (key.type != record.type) return Status::BadValue;
    Conf conf;
    if (key.type == KeyType::Rsa) {
        conf.Set("alg", "rsa");
        conf.Set("n", ToHex(key.n));
        conf.Set("e", ToHex(key.e));
    } else if (key.type == KeyType::Sm2) {
        conf.Set("alg", "sm2");
        conf.Set("x", ToHex(key.x));
        conf.Set("y", ToHex(key.y));
    } else {
        return Status::BadValue;
    }
    return conf.Save(Path(container) / kEncKey) ? Status::Ok : Status::Io;
}

Status ContainerFolder::LoadPublicKey(const std::string& container, bool sign, PublicKey& out) const {
    ContainerRecord record;
    if (Status s = Load(container, record); s != Status::Ok) return s;
    Conf conf;
    if (!Conf::Load(Path(container) / (sign ? kSignKey : kEncKey), conf)) return Status::NotFound;
    out = PublicKey{};
    std::string alg = conf.GetOr("alg", "");
    bool ok = false;
    if (alg == "rsa" && record.type == KeyType::Rsa) {
        out.type = KeyType::Rsa;
        ok = HexField(conf, "n", out.n) && HexField(conf, "e", out.e);
    } else if (alg == "sm2" && record.type == KeyType::Sm2) {
        out.type = KeyType::Sm2;
        ok = HexField(conf, "x", out.x) && HexField(conf, "y", out.y) && out.x.size() == kSm2FieldBytes &&
             out.y.size() == kSm2FieldBytes;
    }
    conf.Wipe();
    return ok ? Status::Ok : Status::Corrupt;
}

Status ContainerFolder::SaveCertificate(const std::string& container, bool sign, const Bytes& der) {
    ContainerRecord record;
    if (Status s = Load(container, record); s != Status::Ok) return s;
    return WriteAtomic(Path(container) / (sign ? kSignCert : kEncCert), der) ? Status::Ok : Status::Io;
}

Status ContainerFolder::LoadCertificate(const std::string& container, bool sign, Bytes& out) const {
    ContainerRecord record;
    if (Status s = Load(container, record); s != Status::Ok) return s;
    switch (ReadWhole(Path(container) / (sign ? kSignCert : kEncCert), out, kMaxStoreFileSize)) {
        case ReadResult::Ok: break;
        case ReadResult::TooLong: out.clear(); return Status::Corrupt;
        default: return Status::NotFound;
    }
    return Status::Ok;
}

}  // namespace softkey::store
