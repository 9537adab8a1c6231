#include "store/FileKeyStore.h"

#include <algorithm>
#include <system_error>

#include "store/Conf.h"
#include "store/Files.h"

namespace softkey::store {

namespace {

constexpr char kKeyConf[] = "key.conf";
constexpr char kFilesFolder[] = "files";
constexpr char kContainersFolder[] = "containers";

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A file number as the folder names it: plain decimal, no sign, no leading zero.
bool ParseFileName(const std::string& name, std::uint32_t& out) {
    if (name.empty() || name.size() > 5 || (name.size() > 1 && name[0] == '0')) return false;
    std::uint32_t v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (v > kMaxFileNumber) return false;
    out = v;
    return true;
}

std::uint32_t Clamp32(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

// A key file larger than any key holds is damaged, not a size to read whole.
bool FileSizeFits(std::uintmax_t n) { return n <= kMaxStoreFileSize; }

bool WriteKeyConf(const fs::path& path, const FileKeyRecord& r) {
    Conf conf;
    if (!conf.Set("serial", r.serial)) return false;
    conf.SetNumber("total_space", r.totalSpace);
    WritePin(conf, "user", r.user);
    if (!r.present) conf.SetNumber("present", 0);
    if (r.insertion != 0) conf.SetNumber("insertion", r.insertion);
    bool ok = conf.Save(path, true);
    conf.Wipe();
    return ok;
}

}  // namespace

bool FileKeyStore::ValidSerial(const std::string& serial) {
    if (serial.size() > kMaxFileKeySerial) return false;
    for (unsigned char c : serial) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

ContainerFolder FileKeyStore::Containers(unsigned key) const {
    return ContainerFolder(KeyPath(key) / kContainersFolder);
}

PinTry FileKeyStore::TryUserPin(unsigned key, const char* pin) {
    FileKeyRecord rec;
    switch (LoadKey(key, rec)) {
        case Status::Ok: break;
        case Status::NotFound: return PinTry::NoKey;
        default: return PinTry::StoreError;
    }
    if (!rec.present) return PinTry::NoKey;
    std::size_t n = 0;
    while (n <= kMaxPinBytes && pin[n] != '\0') ++n;
    if (n == 0 || n > kMaxPinBytes) return PinTry::BadLength;
    if (rec.user.retriesLeft == 0) return PinTry::Locked;
    std::string text(pin, n);
    const bool right = PinMatches(rec.user, text);
    Wipe(text);
    if (right) {
        if (rec.user.retriesLeft != rec.user.maxRetries) {
            rec.user.retriesLeft = rec.user.maxRetries;
            if (SaveKey(rec) != Status::Ok) return PinTry::StoreError;
        }
        return PinTry::Ok;
    }
    --rec.user.retriesLeft;
    if (SaveKey(rec) != Status::Ok) return PinTry::StoreError;
    return rec.user.retriesLeft == 0 ? PinTry::Locked : PinTry::Incorrect;
}

fs::path FileKeyStore::KeyPath(unsigned key) const { return root_ / kFileKeysFolder / std::to_string(key); }

fs::path FileKeyStore::FilePath(unsigned key, std::uint32_t file) const {
    return KeyPath(key) / kFilesFolder / std::to_string(file);
}

Status FileKeyStore::ListKeys(std::vector<FileKeyRecord>& out) const {
    out.clear();
    for (unsigned n = 0; n < kFileKeySlots; ++n) {
        FileKeyRecord record;
        if (LoadKey(n, record) == Status::Ok) out.push_back(record);
    }
    return Status::Ok;
}

Status FileKeyStore::LoadKey(unsigned number, FileKeyRecord& out) const {
    if (!ValidNumber(number)) return Status::NotFound;
    Conf conf;
    if (!Conf::Load(KeyPath(number) / kKeyConf, conf)) return Status::NotFound;
    out = FileKeyRecord{};
    out.number = number;
    out.serial = conf.GetOr("serial", "");
    out.present = conf.NumberOr("present", 1) != 0;
    out.insertion = conf.NumberOr("insertion", 0);
    bool ok = conf.BoundedNumber32("total_space", kDefaultTotalSpace, UINT32_MAX, out.totalSpace) &&
              ReadPin(conf, "user", out.user) && ValidSerial(out.serial);
    conf.Wipe();
    return ok ? Status::Ok : Status::Corrupt;
}

Status FileKeyStore::CreateKey(const FileKeyRecord& record) {
    if (!ValidNumber(record.number) || !ValidSerial(record.serial) || record.user.hash.empty()) {
        return Status::BadValue;
    }
    fs::path dir = KeyPath(record.number);
    if (Exists(dir / kKeyConf)) return Status::Exists;
    // Whatever a removed key left behind goes, so a new key starts empty.
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / kFilesFolder, ec);
    if (!Exists(dir / kFilesFolder)) return Status::Io;
    return WriteKeyConf(dir / kKeyConf, record) ? Status::Ok : Status::Io;
}

Status FileKeyStore::SaveKey(const FileKeyRecord& record) {
    if (!ValidSerial(record.serial)) return Status::BadValue;
    FileKeyRecord existing;
    if (LoadKey(record.number, existing) != Status::Ok) return Status::NotFound;
    return WriteKeyConf(KeyPath(record.number) / kKeyConf, record) ? Status::Ok : Status::Io;
}

Status FileKeyStore::SetPlugged(unsigned number, bool in) {
    FileKeyRecord rec;
    if (Status s = LoadKey(number, rec); s != Status::Ok) return s;
    if (rec.present == in) return Status::Ok;
    rec.present = in;
    if (!in) ++rec.insertion;
    return SaveKey(rec);
}

Status FileKeyStore::RemoveKey(unsigned number) {
    if (!ValidNumber(number) || !Exists(KeyPath(number) / kKeyConf)) return Status::NotFound;
    std::error_code ec;
    fs::remove(KeyPath(number) / kKeyConf, ec);
    if (ec) return Status::Io;
    fs::remove_all(KeyPath(number), ec);
    return Status::Ok;
}

Status FileKeyStore::ListFiles(unsigned key, std::vector<FileKeyFile>& out) const {
    out.clear();
    FileKeyRecord record;
    if (Status s = LoadKey(key, record); s != Status::Ok) return s;
    std::error_code ec;
    fs::directory_iterator it(KeyPath(key) / kFilesFolder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code file_ec;
        FileKeyFile file;
        // Temporary files of a write under way have names no file number has.
        if (!it->is_regular_file(file_ec) || !ParseFileName(it->path().filename().string(), file.number)) continue;
        std::uintmax_t size = it->file_size(file_ec);
        if (file_ec) continue;
        if (!FileSizeFits(size)) return Status::Corrupt;
        file.size = static_cast<std::uint32_t>(size);
        out.push_back(file);
    }
    std::sort(out.begin(), out.end(), [](const FileKeyFile& a, const FileKeyFile& b) { return a.number < b.number; });
    return Status::Ok;
}

Status FileKeyStore::FileSize(unsigned key, std::uint32_t file, std::uint32_t& size) const {
    if (!ValidFileNumber(file)) return Status::NotFound;
    std::error_code ec;
    fs::path path = FilePath(key, file);
    if (!fs::is_regular_file(path, ec)) return Status::NotFound;
    std::uintmax_t n = fs::file_size(path, ec);
    if (ec) return Status::Io;
    if (!FileSizeFits(n)) return Status::Corrupt;
    size = static_cast<std::uint32_t>(n);
    return Status::Ok;
}

Status FileKeyStore::CreateFile(unsigned key, std::uint32_t file, std::uint32_t size) {
    FileKeyRecord record;
    if (Status s = LoadKey(key, record); s != Status::Ok) return s;
    if (!ValidFileNumber(file) || size == 0) return Status::BadValue;
    if (size > kMaxStoreFileSize) return Status::NoRoom;
    std::uint32_t existing = 0;
    if (FileSize(key, file, existing) == Status::Ok) return Status::Exists;
    if (size > FreeSpace(record)) return Status::NoRoom;
    Bytes zeros(size, 0);
    return WriteAtomic(FilePath(key, file), zeros) ? Status::Ok : Status::Io;
}

Status FileKeyStore::ReadFile(unsigned key, std::uint32_t file, Bytes& out) const {
    std::uint32_t size = 0;
    if (Status s = FileSize(key, file, size); s != Status::Ok) return s;
    // The file may grow between the size check and the read; the read stops at the bound.
    switch (ReadWhole(FilePath(key, file), out, kMaxStoreFileSize)) {
        case ReadResult::Ok: return Status::Ok;
        case ReadResult::TooLong: out.clear(); return Status::Corrupt;
        default: return Status::Io;
    }
}

Status FileKeyStore::WriteFile(unsigned key, std::uint32_t file, const std::uint8_t* data, std::uint32_t size) {
    Bytes content;
    if (Status s = ReadFile(key, file, content); s != Status::Ok) return s;
    if (size > content.size()) return Status::OutOfRange;
    if (size) std::copy(data, data + size, content.begin());
    return WriteAtomic(FilePath(key, file), content) ? Status::Ok : Status::Io;
}

Status FileKeyStore::DeleteFile(unsigned key, std::uint32_t file) {
    std::uint32_t size = 0;
    if (Status s = FileSize(key, file, size); s != Status::Ok) return s;
    std::error_code ec;
    fs::remove(FilePath(key, file), ec);
    return ec ? Status::Io : Status::Ok;
}

Status FileKeyStore::Erase(unsigned key) {
    std::vector<FileKeyFile> files;
    if (Status s = ListFiles(key, files); s != Status::Ok) return s;
    for (const FileKeyFile& f : files) {
        if (Status s = DeleteFile(key, f.number); s != Status::Ok) return s;
    }
    return Status::Ok;
}

std::uint64_t FileKeyStore::UsedSpace(unsigned key) const {
    std::vector<FileKeyFile> files;
    ListFiles(key, files);
    std::uint64_t used = 0;
    for (const FileKeyFile& f : files) used += f.size;
    return used;
}

std::uint32_t FileKeyStore::FreeSpace(const FileKeyRecord& record) const {
    std::uint64_t used = UsedSpace(record.number);
    return used >= record.totalSpace ? 0 : Clamp32(record.totalSpace - used);
}

}  // namespace softkey::store
