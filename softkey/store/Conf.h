// The small key=value text files of the store: one entry per line, keys in the order written,
// values taken as bytes up to the end of the line (so GBK texts pass through unchanged).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace softkey::store {

class Conf {
public:
    static bool Load(const std::filesystem::path& path, Conf& out);
    bool Save(const std::filesystem::path& path, bool owner_only = false) const;

    static Conf Parse(const std::string& text);
    std::string Text() const;

    // A value may not hold a line break; Set refuses it by returning false.
    bool Set(const std::string& key, const std::string& value);
    void SetNumber(const std::string& key, std::uint64_t value) { Set(key, std::to_string(value)); }
    void Erase(const std::string& key);

    std::optional<std::string> Get(const std::string& key) const;
    std::string GetOr(const std::string& key, const std::string& fallback) const;
    // Decimal, or hex with 0x; nullopt when absent or malformed.
    std::optional<std::uint64_t> Number(const std::string& key) const;
    std::uint64_t NumberOr(const std::string& key, std::uint64_t fallback) const;
    // NumberOr for a value that must not pass max: false when it does, so a damaged or edited
    // file cannot hand a caller a count it would act on (a size to allocate, a loop to run).
    bool BoundedNumber(const std::string& key, std::uint64_t fallback, std::uint64_t max,
                       std::uint64_t& out) const;
    bool BoundedNumber32(const std::string& key, std::uint32_t fallback, std::uint32_t max,
                         std::uint32_t& out) const;

    void Wipe();

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

std::optional<std::uint64_t> ParseNumber(const std::string& text);

}  // namespace softkey::store
