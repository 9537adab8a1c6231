// Provider registrations and provider modules of the POSIX CryptoAPI layer.
#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Platform.h"
#include "platform/cryptoapi/posix/CryptoProviders.h"

namespace pj::platform::cryptoapi {
namespace {

// A registration is a few lines; anything larger is not one.
constexpr std::streamsize kMaxRegistrationSize = 64 * 1024;

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::string::size_type last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
    const std::size_t size = std::strlen(b);
    if (a.size() != size) return false;
    for (std::size_t i = 0; i < size; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool ParseType(const std::string& text, std::uint32_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadSmallFile(const std::string& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string text;
    char chunk[4096];
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (static_cast<std::streamsize>(text.size()) > kMaxRegistrationSize) return false;
    }
    out.swap(text);
    return true;
}

template <class Fn>
bool Bind(void* library, const char* name, Fn& out) {
    void* address = LookupSymbol(library, name);
    if (address == nullptr) return false;
    static_assert(sizeof(out) == sizeof(address), "entry points are pointer-sized");
    std::memcpy(&out, &address, sizeof(out));
    return true;
}

}  // namespace

bool ParseProviderRegistration(const std::string& text, ProviderRegistration& out) {
    ProviderRegistration found;
    bool havePath = false;
    bool haveType = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
        const std::string::size_type equals = trimmed.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = Trim(trimmed.substr(0, equals));
        const std::string value = Trim(trimmed.substr(equals + 1));
        if (SameIgnoringAsciiCase(key, "Image Path")) {
            if (value.empty()) return false;
            found.imagePath = value;
            havePath = true;
        } else if (SameIgnoringAsciiCase(key, "Type")) {
            if (!ParseType(value, found.type)) return false;
            haveType = true;
        }
    }
    if (!havePath || !haveType) return false;
    out = found;
    return true;
}

std::uint32_t FindProviderRegistration(const char* name, ProviderRegistration& out) {
    const char* folder = std::getenv(kProvidersSetting);
    if (name == nullptr || *name == '\0' || folder == nullptr || *folder == '\0') return NTE_KEYSET_NOT_DEF;
    // A provider name is one file name; one with a separator in it names no file of the folder.
    if (std::strchr(name, '/') != nullptr) return NTE_KEYSET_NOT_DEF;

    std::string file;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..") continue;
            if (SameIgnoringAsciiCase(entryName, name)) {
                file = entryName;
                if (entryName == name) break;  // an exact match wins over a case-folded one
            }
        }
        closedir(dir);
    }
    if (file.empty()) return NTE_KEYSET_NOT_DEF;

    std::string base = folder;
    if (base.back() != '/') base.push_back('/');
    std::string text;
    ProviderRegistration found;
    if (!ReadSmallFile(base + file, text) || !ParseProviderRegistration(text, found)) return NTE_PROV_TYPE_ENTRY_BAD;
    if (found.imagePath[0] != '/' && found.imagePath.find_first_of("/\\") != std::string::npos) {
        found.imagePath = base + found.imagePath;
    }
    out = found;
    return 0;
}

ProviderModule::~ProviderModule() {
    if (library_ != nullptr) FreeLibraryHandle(library_);
}

std::uint32_t LoadProviderModule(const std::string& imagePath, std::shared_ptr<const ProviderModule>& out) {
    void* library = LoadLibraryByName(imagePath.c_str());
    if (library == nullptr) return NTE_PROVIDER_DLL_FAIL;
    ProviderEntries entries{};
    const bool bound = Bind(library, "CPAcquireContext", entries.acquireContext) &&
                       Bind(library, "CPReleaseContext", entries.releaseContext) &&
                       Bind(library, "CPGetProvParam", entries.getProvParam) &&
                       Bind(library, "CPSetProvParam", entries.setProvParam) &&
                       Bind(library, "CPGetUserKey", entries.getUserKey) &&
                       Bind(library, "CPGetKeyParam", entries.getKeyParam) &&
                       Bind(library, "CPExportKey", entries.exportKey) &&
                       Bind(library, "CPImportKey", entries.importKey) &&
                       Bind(library, "CPDestroyKey", entries.destroyKey) &&
                       Bind(library, "CPCreateHash", entries.createHash) &&
                       Bind(library, "CPHashData", entries.hashData) &&
                       Bind(library, "CPGetHashParam", entries.getHashParam) &&
                       Bind(library, "CPDestroyHash", entries.destroyHash) &&
                       Bind(library, "CPSignHash", entries.signHash) &&
                       Bind(library, "CPVerifySignature", entries.verifySignature);
    if (!bound) {
        FreeLibraryHandle(library);
        return NTE_PROVIDER_DLL_FAIL;
    }
    out = std::make_shared<const ProviderModule>(library, entries);
    return 0;
}

std::uint32_t DefaultProviderModule(std::uint32_t provType, std::shared_ptr<const ProviderModule>& out) {
    if (provType != PROV_RSA_FULL) return NTE_PROV_TYPE_NOT_DEF;
    static const std::shared_ptr<const ProviderModule> builtIn =
        std::make_shared<const ProviderModule>(nullptr, DefaultProviderEntries());
    out = builtIn;
    return 0;
}

}  // namespace pj::platform::cryptoapi
