// Whole-file reads and writes for the store. A write goes to a temporary file beside the target
// and is renamed over it, so a reader (another process included) sees the old or the new
// content, never half of it.
#pragma once

#include <filesystem>
#include <string>

#include "crypto/Bytes.h"

namespace softkey::store {

namespace fs = std::filesystem;

bool ReadWhole(const fs::path& path, Bytes& out);
bool ReadWhole(const fs::path& path, std::string& out);

// At most max bytes of the file: TooLong when it holds more (out has the first max bytes).
enum class ReadResult { Ok, TooLong, Failed };
ReadResult ReadWhole(const fs::path& path, Bytes& out, std::size_t max);
ReadResult ReadWhole(const fs::path& path, std::string& out, std::size_t max);

// owner_only: permissions 0600 where the file system has them (private keys).
bool WriteAtomic(const fs::path& path, const void* data, std::size_t size, bool owner_only = false);
inline bool WriteAtomic(const fs::path& path, const Bytes& data, bool owner_only = false) {
    return WriteAtomic(path, data.data(), data.size(), owner_only);
}
inline bool WriteAtomic(const fs::path& path, const std::string& data, bool owner_only = false) {
    return WriteAtomic(path, data.data(), data.size(), owner_only);
}

}  // namespace softkey::store
