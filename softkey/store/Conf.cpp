#include "store/Conf.h"

#include "crypto/Bytes.h"
#include "store/Files.h"

namespace softkey::store {

std::optional<std::uint64_t> ParseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    int base = 10;
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

bool Conf::Load(const std::filesystem::path& path, Conf& out) {
    // A conf file holds a few key=value lines (an RSA key in hex at most): one of more than
    // 1 MiB is no conf of ours and is not read whole.
    constexpr std::size_t kMaxConfSize = 1u << 20;
    std::string text;
    if (ReadWhole(path, text, kMaxConfSize) != ReadResult::Ok) {
        softkey::Wipe(text);
        return false;
    }
    out = Parse(text);
    softkey::Wipe(text);
    return true;
}

bool Conf::Save(const std::filesystem::path& path, bool owner_only) const {
    std::string text = Text();
    bool ok = WriteAtomic(path, text, owner_only);
    softkey::Wipe(text);
    return ok;
}

Conf Conf::Parse(const std::string& text) {
    Conf conf;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        conf.Set(line.substr(0, eq), line.substr(eq + 1));
    }
    return conf;
}

std::string Conf::Text() const {
    std::string text;
    for (const auto& [key, value] : entries_) text += key + "=" + value + "\n";
    return text;
}

bool Conf::Set(const std::string& key, const std::string& value) {
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos) return false;
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    for (auto& entry : entries_) {
        if (entry.first == key) {
            softkey::Wipe(entry.second);
            entry.second = value;
            return true;
        }
    }
    entries_.emplace_back(key, value);
    return true;
}

void Conf::Erase(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            softkey::Wipe(it->second);
            entries_.erase(it);
            return;
        }
    }
}

std::optional<std::string> Conf::Get(const std::string& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return entry.second;
    }
    return std::nullopt;
}

std::string Conf::GetOr(const std::string& key, const std::string& fallback) const {
    auto v = Get(key);
    return v ? *v : fallback;
}

std::optional<std::uint64_t> Conf::Number(const std::string& key) const {
    auto v = Get(key);
    if (!v) return std::nullopt;
    return ParseNumber(*v);
}

std::uint64_t Conf::NumberOr(const std::string& key, std::uint64_t fallback) const {
    auto v = Number(key);
    return v ? *v : fallback;
}

bool Conf::BoundedNumber(const std::string& key, std::uint64_t fallback, std::uint64_t max,
                         std::uint64_t& out) const {
    const std::uint64_t v = NumberOr(key, fallback);
    if (v > max) return false;
    out = v;
    return true;
}

bool Conf::BoundedNumber32(const std::string& key, std::uint32_t fallback, std::uint32_t max,
                           std::uint32_t& out) const {
    std::uint64_t v = 0;
    if (!BoundedNumber(key, fallback, max, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

void Conf::Wipe() {
    for (auto& entry : entries_) softkey::Wipe(entry.second);
    entries_.clear();
}

}  // namespace softkey::store
