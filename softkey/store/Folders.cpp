#include "store/Folders.h"

#include <system_error>

#include "store/Names.h"

namespace softkey::store::folders {

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::vector<std::string> ChildNames(const fs::path& parent, const char* conf_name) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        std::string name;
        if (!DecodeName(it->path().filename().string(), name)) continue;
        if (Exists(it->path() / conf_name)) names.push_back(name);
    }
    return names;
}

std::uint64_t NextSeq(const fs::path& parent, const char* conf_name) {
    std::uint64_t next = 1;
    for (const std::string& name : ChildNames(parent, conf_name)) {
        Conf conf;
        if (Conf::Load(parent / EncodeName(name) / conf_name, conf)) {
            next = std::max<std::uint64_t>(next, conf.NumberOr("seq", 0) + 1);
        }
    }
    return next;
}

bool MakeDirs(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return !ec || Exists(p);
}

std::uint32_t Clamp32(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

bool HexField(const Conf& conf, const char* key, Bytes& out) {
    auto v = conf.Get(key);
    return v && FromHex(*v, out) && !out.empty();
}

}  // namespace softkey::store::folders
