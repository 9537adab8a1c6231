#include "store/Store.h"

#include <algorithm>
#include <system_error>

#include "store/Conf.h"
#include "store/Containers.h"
#include "store/Files.h"
#include "store/Folders.h"
#include "store/Names.h"

namespace softkey::store {

namespace {

using namespace folders;

constexpr char kDeviceConf[] = "device.conf";
constexpr char kAppConf[] = "app.conf";
constexpr char kFileConf[] = "attr.conf";
constexpr char kFileData[] = "data";

}  // namespace

const char* StatusText(Status status) {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::NotFound: return "not found";
        case Status::Exists: return "already exists";
        case Status::BadName: return "invalid name";
        case Status::BadValue: return "invalid value";
        case Status::NoRoom: return "not enough free space";
        case Status::OutOfRange: return "beyond the end of the file";
        case Status::Io: return "store not writable";
        case Status::Corrupt: return "store entry damaged";
    }
    return "unknown";
}

const char* KeyTypeText(KeyType type) {
    switch (type) {
        case KeyType::Empty: return "empty";
        case KeyType::Rsa: return "rsa";
        case KeyType::Sm2: return "sm2";
    }
    return "unknown";
}

bool ParseKeyType(const std::string& text, KeyType& type) {
    if (text == "empty") type = KeyType::Empty;
    else if (text == "rsa") type = KeyType::Rsa;
    else if (text == "sm2") type = KeyType::Sm2;
    else return false;
    return true;
}

fs::path Store::DevicePath(const std::string& device) const { return root_ / EncodeName(device); }
fs::path Store::AppPath(const std::string& device, const std::string& app) const {
    return DevicePath(device) / "apps" / EncodeName(app);
}
fs::path Store::FilePath(const std::string& device, const std::string& app, const std::string& file) const {
    return AppPath(device, app) / "files" / EncodeName(file);
}
fs::path Store::ContainerPath(const std::string& device, const std::string& app,
                              const std::string& container) const {
    return AppPath(device, app) / "containers" / EncodeName(container);
}

// ---------------------------------------------------------------------------------------------
// Devices

Status Store::ListDevices(std::vector<DeviceRecord>& out) const {
    out.clear();
    for (const std::string& name : ChildNames(root_, kDeviceConf)) {
        DeviceRecord record;
        if (LoadDevice(name, record) == Status::Ok) out.push_back(record);
    }
    SortBySeq(out);
    return Status::Ok;
}

Status Store::LoadDevice(const std::string& device, DeviceRecord& out) const {
    if (!ValidName(device, kMaxDeviceName)) return Status::NotFound;
    Conf conf;
    if (!Conf::Load(DevicePath(device) / kDeviceConf, conf)) return Status::NotFound;
    out = DeviceRecord{};
    out.name = device;
    out.serial = conf.GetOr("serial", "");
    out.manufacturer = conf.GetOr("manufacturer", out.manufacturer);
    out.issuer = conf.GetOr("issuer", out.issuer);
    out.label = conf.GetOr("label", "");
    if (!conf.BoundedNumber32("total_space", kDefaultTotalSpace, UINT32_MAX, out.totalSpace)) return Status::Corrupt;
    if (auto free = conf.Number("free_space")) {
        if (*free > UINT32_MAX) return Status::Corrupt;
        out.freeSpaceOverride = static_cast<std::uint32_t>(*free);
    }
    out.present = conf.NumberOr("present", 1) != 0;
    out.insertion = conf.NumberOr("insertion", 0);
    out.seq = conf.NumberOr("seq", 0);
    return Status::Ok;
}

static Status CheckDeviceFields(const DeviceRecord& r) {
    if (r.serial.size() > kMaxSerial || r.manufacturer.size() > kMaxManufacturer || r.issuer.size() > kMaxIssuer ||
        r.label.size() > kMaxLabel) {
        return Status::BadValue;
    }
    return Status::Ok;
}

static bool WriteDeviceConf(const fs::path& path, const DeviceRecord& r) {
    Conf conf;
    bool ok = conf.Set("serial", r.serial) && conf.Set("manufacturer", r.manufacturer) &&
              conf.Set("issuer", r.issuer) && conf.Set("label", r.label);
    if (!ok) return false;
    conf.SetNumber("total_space", r.totalSpace);
    if (r.freeSpaceOverride) conf.SetNumber("free_space", *r.freeSpaceOverride);
    conf.SetNumber("present", r.present ? 1 : 0);
    if (r.insertion != 0) conf.SetNumber("insertion", r.insertion);
    conf.SetNumber("seq", r.seq);
    return conf.Save(path);
}

Status Store::SetPlugged(const std::string& device, bool in) {
    DeviceRecord rec;
    if (Status s = LoadDevice(device, rec); s != Status::Ok) return s;
    if (rec.present == in) return Status::Ok;
    rec.present = in;
    if (!in) ++rec.insertion;
    return SaveDevice(rec);
}

Status Store::CreateDevice(DeviceRecord record) {
    if (!ValidName(record.name, kMaxDeviceName)) return Status::BadName;
    if (Status s = CheckDeviceFields(record); s != Status::Ok) return s;
    fs::path dir = DevicePath(record.name);
    if (Exists(dir / kDeviceConf)) return Status::Exists;
    if (!MakeDirs(root_)) return Status::Io;
    record.seq = NextSeq(root_, kDeviceConf);
    if (!MakeDirs(dir / "apps")) return Status::Io;
    return WriteDeviceConf(dir / kDeviceConf, record) ? Status::Ok : Status::BadValue;
}

Status Store::SaveDevice(const DeviceRecord& record) {
    if (Status s = CheckDeviceFields(record); s != Status::Ok) return s;
    DeviceRecord existing;
    if (LoadDevice(record.name, existing) != Status::Ok) return Status::NotFound;
    return WriteDeviceConf(DevicePath(record.name) / kDeviceConf, record) ? Status::Ok : Status::Io;
}

Status Store::RemoveDevice(const std::string& device) {
    DeviceRecord existing;
    if (LoadDevice(device, existing) != Status::Ok) return Status::NotFound;
    std::error_code ec;
    fs::remove(DevicePath(device) / kDeviceConf, ec);
    if (ec) return Status::Io;
    fs::remove_all(DevicePath(device), ec);
    return Status::Ok;
}

std::uint64_t Store::UsedSpace(const std::string& device) const {
    std::uint64_t used = 0;
    std::vector<AppRecord> apps;
    ListApps(device, apps);
    for (const AppRecord& app : apps) {
        std::vector<FileRecord> files;
        ListFiles(device, app.name, files);
        for (const FileRecord& f : files) used += f.size;
    }
    return used;
}

std::uint32_t Store::FreeSpace(const DeviceRecord& record) const {
    if (record.freeSpaceOverride) return *record.freeSpaceOverride;
    std::uint64_t used = UsedSpace(record.name);
    return used >= record.totalSpace ? 0 : Clamp32(record.totalSpace - used);
}

// ---------------------------------------------------------------------------------------------
// Applications

Status Store::ListApps(const std::string& device, std::vector<AppRecord>& out) const {
    out.clear();
    DeviceRecord dev;
    if (LoadDevice(device, dev) != Status::Ok) return Status::NotFound;
    for (const std::string& name : ChildNames(DevicePath(device) / "apps", kAppConf)) {
        AppRecord record;
        if (LoadApp(device, name, record) == Status::Ok) out.push_back(record);
    }
    SortBySeq(out);
    return Status::Ok;
}

Status Store::LoadApp(const std::string& device, const std::string& app, AppRecord& out) const {
    if (!ValidName(device, kMaxDeviceName) || !ValidName(app, kMaxAppName)) return Status::NotFound;
    Conf conf;
    if (!Conf::Load(AppPath(device, app) / kAppConf, conf)) return Status::NotFound;
    out = AppRecord{};
    out.name = app;
    out.seq = conf.NumberOr("seq", 0);
    out.signNeedsLogin = conf.NumberOr("sign_needs_login", 1) != 0;
    bool ok = conf.BoundedNumber32("create_file_rights", kRightsAnyone, kMaxRights, out.createFileRights) &&
              ReadPin(conf, "admin", out.admin) && ReadPin(conf, "user", out.user);
    conf.Wipe();
    return ok ? Status::Ok : Status::Corrupt;
}

static bool WriteAppConf(const fs::path& path, const AppRecord& r) {
    Conf conf;
    conf.SetNumber("seq", r.seq);
    conf.Set("create_file_rights", "0x" + ToHex(Bytes{static_cast<std::uint8_t>(r.createFileRights)}));
    conf.SetNumber("sign_needs_login", r.signNeedsLogin ? 1 : 0);
    WritePin(conf, "admin", r.admin);
    WritePin(conf, "user", r.user);
    bool ok = conf.Save(path, true);
    conf.Wipe();
    return ok;
}

Status Store::CreateApp(const std::string& device, AppRecord record) {
    if (!ValidName(record.name, kMaxAppName)) return Status::BadName;
    DeviceRecord dev;
    if (LoadDevice(device, dev) != Status::Ok) return Status::NotFound;
    if (record.createFileRights > 0xFF) return Status::BadValue;
    fs::path dir = AppPath(device, record.name);
    if (Exists(dir / kAppConf)) return Status::Exists;
    fs::path parent = DevicePath(device) / "apps";
    if (!MakeDirs(parent)) return Status::Io;
    record.seq = NextSeq(parent, kAppConf);
    if (!MakeDirs(dir / "files") || !MakeDirs(dir / "containers")) return Status::Io;
    return WriteAppConf(dir / kAppConf, record) ? Status::Ok : Status::Io;
}

Status Store::SaveApp(const std::string& device, const AppRecord& record) {
    AppRecord existing;
    if (LoadApp(device, record.name, existing) != Status::Ok) return Status::NotFound;
    return WriteAppConf(AppPath(device, record.name) / kAppConf, record) ? Status::Ok : Status::Io;
}

// ---------------------------------------------------------------------------------------------
// Files

Status Store::ListFiles(const std::string& device, const std::string& app, std::vector<FileRecord>& out) const {
    out.clear();
    AppRecord a;
    if (LoadApp(device, app, a) != Status::Ok) return Status::NotFound;
    for (const std::string& name : ChildNames(AppPath(device, app) / "files", kFileConf)) {
        FileRecord record;
        if (LoadFile(device, app, name, record) == Status::Ok) out.push_back(record);
    }
    SortBySeq(out);
    return Status::Ok;
}

Status Store::LoadFile(const std::string& device, const std::string& app, const std::string& file,
                       FileRecord& out) const {
    if (!ValidName(device, kMaxDeviceName) || !ValidName(app, kMaxAppName) || !ValidName(file, kMaxFileName)) {
        return Status::NotFound;
    }
    Conf conf;
    if (!Conf::Load(FilePath(device, app, file) / kFileConf, conf)) return Status::NotFound;
    out = FileRecord{};
    out.name = file;
    auto size = conf.Number("size");
    if (!size || *size > kMaxStoreFileSize) return Status::Corrupt;
    out.size = static_cast<std::uint32_t>(*size);
    if (!conf.BoundedNumber32("read_rights", kRightsAnyone, kMaxRights, out.readRights) ||
        !conf.BoundedNumber32("write_rights", kRightsAnyone, kMaxRights, out.writeRights)) {
        return Status::Corrupt;
    }
    out.seq = conf.NumberOr("seq", 0);
    return Status::Ok;
}

Status Store::CreateFile(const std::string& device, const std::string& app, FileRecord record, const Bytes& content) {
    if (!ValidName(record.name, kMaxFileName)) return Status::BadName;
    DeviceRecord dev;
    if (LoadDevice(device, dev) != Status::Ok) return Status::NotFound;
    AppRecord a;
    if (LoadApp(device, app, a) != Status::Ok) return Status::NotFound;
    if (content.size() > record.size || record.readRights > kMaxRights || record.writeRights > kMaxRights) {
        return Status::BadValue;
    }
    if (record.size > kMaxStoreFileSize) return Status::NoRoom;
    fs::path dir = FilePath(device, app, record.name);
    if (Exists(dir / kFileConf)) return Status::Exists;
    if (record.size > FreeSpace(dev)) return Status::NoRoom;
    fs::path parent = AppPath(device, app) / "files";
    record.seq = NextSeq(parent, kFileConf);
    if (!MakeDirs(dir)) return Status::Io;
    Bytes data = content;
    data.resize(record.size, 0);
    if (!WriteAtomic(dir / kFileData, data)) return Status::Io;
    Conf conf;
    conf.SetNumber("seq", record.seq);
    conf.SetNumber("size", record.size);
    conf.Set("read_rights", "0x" + ToHex(Bytes{static_cast<std::uint8_t>(record.readRights)}));
    conf.Set("write_rights", "0x" + ToHex(Bytes{static_cast<std::uint8_t>(record.writeRights)}));
    return conf.Save(dir / kFileConf) ? Status::Ok : Status::Io;
}

Status Store::ReadFileData(const std::string& device, const std::string& app, const std::string& file,
                           Bytes& out, FileRecord* loaded) const {
    FileRecord record;
    if (Status s = LoadFile(device, app, file, record); s != Status::Ok) return s;
    // The fixed size rules; a data file edited by hand is cut or padded to it, and no more of it
    // than that is read.
    if (ReadWhole(FilePath(device, app, file) / kFileData, out, record.size) == ReadResult::Failed) {
        return Status::Corrupt;
    }
    out.resize(record.size, 0);
    if (loaded) *loaded = record;
    return Status::Ok;
}

Status Store::WriteFileData(const std::string& device, const std::string& app, const std::string& file,
                            std::uint32_t offset, const std::uint8_t* data, std::uint32_t size) {
    Bytes content;
    if (Status s = ReadFileData(device, app, file, content); s != Status::Ok) return s;
    if (static_cast<std::uint64_t>(offset) + size > content.size()) return Status::OutOfRange;
    if (size) std::copy(data, data + size, content.begin() + offset);
    return WriteAtomic(FilePath(device, app, file) / kFileData, content) ? Status::Ok : Status::Io;
}

Status Store::DeleteFile(const std::string& device, const std::string& app, const std::string& file) {
    FileRecord record;
    if (Status s = LoadFile(device, app, file, record); s != Status::Ok) return s;
    fs::path dir = FilePath(device, app, file);
    std::error_code ec;
    fs::remove(dir / kFileConf, ec);
    if (ec) return Status::Io;
    fs::remove_all(dir, ec);
    return Status::Ok;
}

// ---------------------------------------------------------------------------------------------
// Containers: an application's containers folder, checked to belong to an existing application.

namespace {

bool ValidAppNames(const std::string& device, const std::string& app) {
    return ValidName(device, kMaxDeviceName) && ValidName(app, kMaxAppName);
}

}  // namespace

ContainerFolder Store::Containers(const std::string& device, const std::string& app) const {
    return ContainerFolder(AppPath(device, app) / "containers");
}

Status Store::ListContainers(const std::string& device, const std::string& app,
                             std::vector<ContainerRecord>& out) const {
    out.clear();
    AppRecord a;
    if (LoadApp(device, app, a) != Status::Ok) return Status::NotFound;
    return Containers(device, app).List(out);
}

Status Store::LoadContainer(const std::string& device, const std::string& app, const std::string& container,
                            ContainerRecord& out) const {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).Load(container, out);
}

Status Store::CreateContainer(const std::string& device, const std::string& app, ContainerRecord record) {
    if (!ValidName(record.name, kMaxContainerName)) return Status::BadName;
    AppRecord a;
    if (LoadApp(device, app, a) != Status::Ok) return Status::NotFound;
    return Containers(device, app).Create(std::move(record));
}

Status Store::SaveSignKey(const std::string& device, const std::string& app, const std::string& container,
                          const KeyPair& key) {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).SaveSignKey(container, key);
}

Status Store::LoadSignKey(const std::string& device, const std::string& app, const std::string& container,
                          KeyPair& out) const {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).LoadSignKey(container, out);
}

Status Store::SaveEncPublicKey(const std::string& device, const std::string& app, const std::string& container,
                               const PublicKey& key) {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).SaveEncPublicKey(container, key);
}

Status Store::LoadPublicKey(const std::string& device, const std::string& app, const std::string& container,
                            bool sign, PublicKey& out) const {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).LoadPublicKey(container, sign, out);
}

Status Store::SaveCertificate(const std::string& device, const std::string& app, const std::string& container,
                              bool sign, const Bytes& der) {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).SaveCertificate(container, sign, der);
}

Status Store::LoadCertificate(const std::string& device, const std::string& app, const std::string& container,
                              bool sign, Bytes& out) const {
    if (!ValidAppNames(device, app)) return Status::NotFound;
    return Containers(device, app).LoadCertificate(container, sign, out);
}

}  // namespace softkey::store
