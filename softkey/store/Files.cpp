#include "store/Files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

namespace softkey::store {

namespace {

template <class Container>
bool ReadInto(const fs::path& path, Container& out) {
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Unique within the process; the clock part keeps two processes writing the same store apart.
std::string TempSuffix() {
    static std::atomic<unsigned> counter{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return ".tmp" + std::to_string(static_cast<unsigned long long>(ticks)) + "_" + std::to_string(++counter);
}

}  // namespace

bool ReadWhole(const fs::path& path, Bytes& out) { return ReadInto(path, out); }
bool ReadWhole(const fs::path& path, std::string& out) { return ReadInto(path, out); }

template <class Container>
ReadResult ReadBounded(const fs::path& path, Container& out, std::size_t max) {
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return ReadResult::Failed;
    out.resize(max);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(max));
    if (in.bad()) return ReadResult::Failed;
    out.resize(static_cast<std::size_t>(in.gcount()));
    if (out.size() < max) return ReadResult::Ok;
    return in.peek() == std::ifstream::traits_type::eof() ? ReadResult::Ok : ReadResult::TooLong;
}

ReadResult ReadWhole(const fs::path& path, Bytes& out, std::size_t max) { return ReadBounded(path, out, max); }
ReadResult ReadWhole(const fs::path& path, std::string& out, std::size_t max) { return ReadBounded(path, out, max); }

bool WriteAtomic(const fs::path& path, const void* data, std::size_t size, bool owner_only) {
    fs::path temp = path;
    temp += TempSuffix();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        if (owner_only) {
            std::error_code ec;
            fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        }
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace softkey::store
