// A store of soft keys: one directory holding several devices, each with applications, files
// and containers, kept as small key=value files and raw files so a person can read a key with
// ls and cat.
//
//   <store>/<device>/device.conf                   serial, manufacturer, issuer, label,
//                                                  total_space, free_space (override), present,
//                                                  insertion, seq
//   <store>/<device>/apps/<app>/app.conf           seq, create_file_rights, sign_needs_login,
//                                                  admin.* and user.* (salted PIN hash, retries)
//   <store>/<device>/apps/<app>/files/<file>/attr.conf   seq, size, read_rights, write_rights
//   <store>/<device>/apps/<app>/files/<file>/data        the content, always exactly size bytes
//   <store>/<device>/apps/<app>/containers/<c>/container.conf   seq, type (empty|rsa|sm2), bits
//   <store>/<device>/apps/<app>/containers/<c>/sign.key  the signing key pair (hex values)
//   <store>/<device>/apps/<app>/containers/<c>/sign.cer  signing certificate, DER
//   <store>/<device>/apps/<app>/containers/<c>/enc.pub   encryption public key (hex values)
//   <store>/<device>/apps/<app>/containers/<c>/enc.cer   encryption certificate, DER
//
// Folder names are the object names encoded by EncodeName. An object exists once its .conf
// file exists: creation writes the .conf last, deletion removes it first, so a half-made
// object is never listed. seq numbers give the listing order (creation order), names break ties.
//
// The private key of a soft key lies in the store in clear (mode 0600 where the file system has
// modes). That is acceptable for a key made for tests, and is the one thing that sets it apart
// from a real one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/Bytes.h"
#include "crypto/Rsa.h"
#include "crypto/Sm2.h"
#include "store/Names.h"
#include "store/Pin.h"

namespace softkey::store {

namespace fs = std::filesystem;

class ContainerFolder;

enum class Status {
    Ok,
    NotFound,
    Exists,
    BadName,
    BadValue,
    NoRoom,
    OutOfRange,
    Io,
    Corrupt,
};

const char* StatusText(Status status);

// Access rights as GM/T 0016 encodes them.
constexpr std::uint32_t kRightsNever = 0x00;
constexpr std::uint32_t kRightsAdmin = 0x01;
constexpr std::uint32_t kRightsUser = 0x10;
constexpr std::uint32_t kRightsAnyone = 0xFF;

constexpr std::size_t kMaxSerial = 32;
constexpr std::size_t kMaxManufacturer = 64;
constexpr std::size_t kMaxIssuer = 64;
constexpr std::size_t kMaxLabel = 32;
constexpr std::uint32_t kDefaultTotalSpace = 65536;
// What a store file may claim before it counts as damaged. A key file of more than 16 MiB, a
// key of more than 16384 bits or rights beyond one byte are no soft key's.
constexpr std::uint32_t kMaxStoreFileSize = 16u * 1024 * 1024;
constexpr std::uint32_t kMaxKeyBits = 16384;
constexpr std::uint32_t kMaxRights = 0xFF;

struct DeviceRecord {
    std::string name;
    std::string serial;
    std::string manufacturer = "SoftKey";
    std::string issuer = "SoftKey";
    std::string label;
    std::uint32_t totalSpace = kDefaultTotalSpace;
    std::optional<std::uint32_t> freeSpaceOverride;
    bool present = true;
    // Counts the times the key was plugged in again (softkey plug): a handle connected before
    // the last insertion belongs to a key that has been pulled out since.
    std::uint64_t insertion = 0;
    std::uint64_t seq = 0;
};

struct AppRecord {
    std::string name;
    PinRecord admin;
    PinRecord user;
    std::uint32_t createFileRights = kRightsAnyone;
    bool signNeedsLogin = true;
    std::uint64_t seq = 0;
};

struct FileRecord {
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t readRights = kRightsAnyone;
    std::uint32_t writeRights = kRightsAnyone;
    std::uint64_t seq = 0;
};

enum class KeyType : std::uint32_t { Empty = 0, Rsa = 1, Sm2 = 2 };
const char* KeyTypeText(KeyType type);
bool ParseKeyType(const std::string& text, KeyType& type);

struct ContainerRecord {
    std::string name;
    KeyType type = KeyType::Empty;
    std::uint32_t bits = 0;
    std::uint64_t seq = 0;
    // What the container folder holds, filled by the loaders.
    bool hasSignKey = false;
    bool hasSignCert = false;
    bool hasEncKey = false;
    bool hasEncCert = false;
};

struct KeyPair {
    KeyType type = KeyType::Empty;
    RsaKey rsa;
    Sm2Key sm2;
    void Wipe() {
        rsa.Wipe();
        sm2.Wipe();
    }
};

struct PublicKey {
    KeyType type = KeyType::Empty;
    Bytes n, e;  // RSA
    Bytes x, y;  // SM2, 32 bytes each
};

class Store {
public:
    explicit Store(fs::path root) : root_(std::move(root)) {}
    const fs::path& root() const { return root_; }

    // Devices, in creation order.
    Status ListDevices(std::vector<DeviceRecord>& out) const;
    Status LoadDevice(const std::string& device, DeviceRecord& out) const;
    Status CreateDevice(DeviceRecord record);
    Status SaveDevice(const DeviceRecord& record);
    Status RemoveDevice(const std::string& device);
    // Pulls the device out (absent, and its insertion count moves on, so no handle from before
    // works again) or plugs it back in. Either on a device already so does nothing.
    Status SetPlugged(const std::string& device, bool in);
    // The sum of the fixed sizes of all files of all applications.
    std::uint64_t UsedSpace(const std::string& device) const;
    // The override when set, else total space less used space (never below 0).
    std::uint32_t FreeSpace(const DeviceRecord& record) const;

    Status ListApps(const std::string& device, std::vector<AppRecord>& out) const;
    Status LoadApp(const std::string& device, const std::string& app, AppRecord& out) const;
    Status CreateApp(const std::string& device, AppRecord record);
    Status SaveApp(const std::string& device, const AppRecord& record);

    Status ListFiles(const std::string& device, const std::string& app, std::vector<FileRecord>& out) const;
    Status LoadFile(const std::string& device, const std::string& app, const std::string& file,
                    FileRecord& out) const;
    // A file of fixed size, zero-filled, or holding content (at most size bytes) at offset 0.
    // NoRoom when the size exceeds the device's free space.
    Status CreateFile(const std::string& device, const std::string& app, FileRecord record,
                      const Bytes& content = {});
    // record, when given, receives the record the content was read with (one load for both).
    Status ReadFileData(const std::string& device, const std::string& app, const std::string& file,
                        Bytes& out, FileRecord* record = nullptr) const;
    // OutOfRange when offset + size passes the file's fixed size.
    Status WriteFileData(const std::string& device, const std::string& app, const std::string& file,
                         std::uint32_t offset, const std::uint8_t* data, std::uint32_t size);
    Status DeleteFile(const std::string& device, const std::string& app, const std::string& file);

    // The application's containers folder (store/Containers.h); the calls below check first that
    // the application exists, or that its names are valid.
    ContainerFolder Containers(const std::string& device, const std::string& app) const;
    Status ListContainers(const std::string& device, const std::string& app,
                          std::vector<ContainerRecord>& out) const;
    Status LoadContainer(const std::string& device, const std::string& app, const std::string& container,
                         ContainerRecord& out) const;
    Status CreateContainer(const std::string& device, const std::string& app, ContainerRecord record);
    Status SaveSignKey(const std::string& device, const std::string& app, const std::string& container,
                       const KeyPair& key);
    Status LoadSignKey(const std::string& device, const std::string& app, const std::string& container,
                       KeyPair& out) const;
    Status SaveEncPublicKey(const std::string& device, const std::string& app, const std::string& container,
                            const PublicKey& key);
    // sign: the signing key's public half (from sign.key), else the encryption key (enc.pub).
    Status LoadPublicKey(const std::string& device, const std::string& app, const std::string& container,
                         bool sign, PublicKey& out) const;
    Status SaveCertificate(const std::string& device, const std::string& app, const std::string& container,
                           bool sign, const Bytes& der);
    Status LoadCertificate(const std::string& device, const std::string& app, const std::string& container,
                           bool sign, Bytes& out) const;

    fs::path DevicePath(const std::string& device) const;
    fs::path AppPath(const std::string& device, const std::string& app) const;
    fs::path FilePath(const std::string& device, const std::string& app, const std::string& file) const;
    fs::path ContainerPath(const std::string& device, const std::string& app, const std::string& container) const;

private:
    fs::path root_;
};

}  // namespace softkey::store
