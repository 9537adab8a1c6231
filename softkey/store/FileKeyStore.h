// The file-API keys of a store: keys addressed by a number, each holding numbered files of fixed
// size, a serial text, one user PIN with its retry counter, and a total space. They live in a
// folder of their own beside the SKF devices of the same store:
//
//   <store>/@filekeys/<N>/key.conf     serial, total_space, user.* (salted PIN hash, retries),
//                                      present, insertion (as an SKF device's)
//   <store>/@filekeys/<N>/files/<F>    the content of file F, exactly the file's size
//   <store>/@filekeys/<N>/containers/  the key's containers, as store/Containers.h keeps them:
//                                      what the key's CryptoAPI provider serves
//
// N is the key's number (0 to 3), F a file number (0 to 65535), both in plain decimal. The
// folder name "@filekeys" is one no SKF device folder can have ('@' is always written %40 in
// those), so the SKF side never lists it and no SKF device can overwrite it. A key exists once
// its key.conf exists (written last when a key is made, removed first when it goes); a file
// exists once its content file does. Every write goes to a temporary file renamed over the
// target, so another process sees the old content or the new, never half of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/Bytes.h"
#include "store/Containers.h"
#include "store/Pin.h"
#include "store/Store.h"

namespace softkey::store {

constexpr char kFileKeysFolder[] = "@filekeys";
// Key numbers 0 to kFileKeySlots - 1.
constexpr unsigned kFileKeySlots = 4;
constexpr std::uint32_t kMaxFileNumber = 0xFFFF;
constexpr std::size_t kMaxFileKeySerial = 32;

struct FileKeyRecord {
    unsigned number = 0;
    std::string serial;
    std::uint32_t totalSpace = kDefaultTotalSpace;
    PinRecord user;
    // Pulled out (softkey unplug): the key keeps its files but no call reaches it.
    bool present = true;
    // Counts the times the key was plugged in again: handles from before are dead.
    std::uint64_t insertion = 0;
};

// The outcome of one try of a key's user PIN.
enum class PinTry {
    Ok,         // right: every try is given back
    Incorrect,  // wrong: a try is spent
    Locked,     // no tries left: the wrong PIN that spent the last one, and every PIN after it
    BadLength,  // empty, or longer than kMaxPinBytes: no try spent
    NoKey,      // no key under that number
    StoreError, // the key's record could not be written
};
constexpr std::size_t kMaxPinBytes = 64;

struct FileKeyFile {
    std::uint32_t number = 0;
    std::uint32_t size = 0;
};

class FileKeyStore {
public:
    // root is the whole store (the folder SOFTKEY_STORE names), not its @filekeys folder.
    explicit FileKeyStore(fs::path root) : root_(std::move(root)) {}
    const fs::path& root() const { return root_; }

    static bool ValidNumber(std::int64_t number) { return number >= 0 && number < kFileKeySlots; }
    static bool ValidFileNumber(std::int64_t file) { return file >= 0 && file <= kMaxFileNumber; }
    // Printable bytes only (no control character), at most kMaxFileKeySerial of them.
    static bool ValidSerial(const std::string& serial);

    // Keys in number order.
    Status ListKeys(std::vector<FileKeyRecord>& out) const;
    Status LoadKey(unsigned number, FileKeyRecord& out) const;
    // Exists when the number is taken; BadValue for a bad number or serial, or no PIN hash.
    Status CreateKey(const FileKeyRecord& record);
    Status SaveKey(const FileKeyRecord& record);
    Status RemoveKey(unsigned number);
    // Pulls the key out or plugs it back in, as Store::SetPlugged does a device.
    Status SetPlugged(unsigned number, bool in);

    // Files in number order.
    Status ListFiles(unsigned key, std::vector<FileKeyFile>& out) const;
    Status FileSize(unsigned key, std::uint32_t file, std::uint32_t& size) const;
    // A zero-filled file of fixed size: Exists when the number is taken, NoRoom when the size
    // exceeds the key's free space, BadValue for size 0.
    Status CreateFile(unsigned key, std::uint32_t file, std::uint32_t size);
    Status ReadFile(unsigned key, std::uint32_t file, Bytes& out) const;
    // Writes size bytes from the file's first byte, the rest stays; OutOfRange when size passes
    // the file's size (nothing is written then).
    Status WriteFile(unsigned key, std::uint32_t file, const std::uint8_t* data, std::uint32_t size);
    Status DeleteFile(unsigned key, std::uint32_t file);
    // Every file of the key goes; its serial, PIN and space stay.
    Status Erase(unsigned key);

    // One try of the user PIN, counted against the key's retry counter; the driver's
    // HSVerifyUserPin and the key's CryptoAPI provider both count here. pin is the caller's
    // NUL-terminated text, read no further than kMaxPinBytes + 1 bytes; no copy outlives the call.
    PinTry TryUserPin(unsigned key, const char* pin);

    // The key's containers (whether or not the key exists: check LoadKey first).
    ContainerFolder Containers(unsigned key) const;

    // The sum of the sizes of the key's files.
    std::uint64_t UsedSpace(unsigned key) const;
    // Total space less used space, never below 0.
    std::uint32_t FreeSpace(const FileKeyRecord& record) const;

    fs::path KeyPath(unsigned key) const;
    fs::path FilePath(unsigned key, std::uint32_t file) const;

private:
    fs::path root_;
};

}  // namespace softkey::store
