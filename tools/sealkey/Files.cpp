/*
 * Reads and writes whole files, with "-" standing for the standard streams. ClaimStdoutFor and
 * WriteWholeFile share g_data: whichever needs it first takes standard output over for data, and
 * later writes go on in that stream.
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
        // A short read means the end or an error, and ferror tells which; a file of exactly 65536
        // bytes takes a second read that returns 0.
        if (got < sizeof(chunk)) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    if (!standardInput) std::fclose(file);
    return ok;
}

namespace {

std::FILE* g_data = nullptr;  // standard output kept for data, once claimed

}  // namespace

bool ClaimStdoutFor(const std::vector<std::string>& paths) {
    int dashes = 0;
    for (const std::string& path : paths) dashes += path == "-" ? 1 : 0;
    if (dashes > 1) return false;
    if (dashes == 1 && g_data == nullptr) g_data = sys::TakeStdoutForData();
    return true;
}

std::string OutputName(const std::string& path) { return path == "-" ? "standard output" : path; }

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
    if (path == "-") {
        if (g_data == nullptr) g_data = sys::TakeStdoutForData();
        if (g_data == nullptr) return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, g_data) == size;
        // The flush runs even after a failed write and brings out errors that buffering held back.
        // The stream stays open for another write to "-".
        return std::fflush(g_data) == 0 && written;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace sealkey
