/*
 * Moves whole files between disk and memory in binary mode; a false result can leave partial data,
 * in the vector or on disk.
 */
#include "Files.h"

#include <cstdio>

#include "System.h"

namespace sealkey {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    const bool standardInput = path == "-";
    std::FILE* file = standardInput ? sys::BinaryStdin() : std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        out.insert(out.end(), chunk, chunk + got);
        // A short read means end or error, and ferror tells which. A file of exactly 65536 bytes
        // takes a second pass that reads 0.
        if (got < sizeof(chunk)) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    if (!standardInput) std::fclose(file);
    return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Closing flushes buffered bytes, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace sealkey
