// Providers of the POSIX CryptoAPI layer: where a named provider is registered, loading its
// module, and the built-in default provider.
//
// Registration. The setting PJ_CRYPTO_PROVIDERS names a folder holding one file per provider,
// named after the provider (compared without regard to ASCII case, as Windows compares registry
// key names). The file holds the two values Windows keeps under
// HKLM\Software\Microsoft\Cryptography\Defaults\Provider\<name>, one "name=value" line each:
//
//   Image Path=/opt/csp/libsoftcsp.so
//   Type=1
//
// "Image Path" is a library name or path as LoadLibraryByName takes it ("softcsp.dll" loads
// libsoftcsp.so through the library search path); a relative path with a folder in it is taken
// from the registration folder. "Type" is the provider type, decimal or 0x-hexadecimal. Blank
// lines and lines starting with '#' or ';' are ignored, as is a CR before the line end.
//
// The default provider of PROV_RSA_FULL (no provider name) is built in: verification contexts
// only (CRYPT_VERIFYCONTEXT), MD5 hashes, and RSA public keys imported from a PUBLICKEYBLOB that
// verify MD5 signatures (no description), through OpenSSL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cryptoapi/CryptoProvider.h"

namespace pj::platform::cryptoapi {

inline constexpr const char* kProvidersSetting = "PJ_CRYPTO_PROVIDERS";

struct ProviderRegistration {
    std::string imagePath;
    std::uint32_t type = 0;
};

// Parses a registration file's text; false when "Image Path" or "Type" is missing or malformed.
bool ParseProviderRegistration(const std::string& text, ProviderRegistration& out);

// The registration of the named provider: 0, or NTE_KEYSET_NOT_DEF when it is not registered
// (no setting, no such file), NTE_PROV_TYPE_ENTRY_BAD when its file is unreadable or malformed.
// A relative image path is made absolute against the registration folder.
std::uint32_t FindProviderRegistration(const char* name, ProviderRegistration& out);

// The entries the layer calls, bound by name from a module or built in.
struct ProviderEntries {
    CPAcquireContextFn acquireContext;
    CPReleaseContextFn releaseContext;
    CPGetProvParamFn getProvParam;
    CPSetProvParamFn setProvParam;
    CPGetUserKeyFn getUserKey;
    CPGetKeyParamFn getKeyParam;
    CPExportKeyFn exportKey;
    CPImportKeyFn importKey;
    CPDestroyKeyFn destroyKey;
    CPCreateHashFn createHash;
    CPHashDataFn hashData;
    CPGetHashParamFn getHashParam;
    CPDestroyHashFn destroyHash;
    CPSignHashFn signHash;
    CPVerifySignatureFn verifySignature;
};

// A loaded provider; the module stays loaded as long as a context holds it.
class ProviderModule {
public:
    ProviderModule(void* library, const ProviderEntries& entries) : library_(library), entries_(entries) {}
    ~ProviderModule();
    ProviderModule(const ProviderModule&) = delete;
    ProviderModule& operator=(const ProviderModule&) = delete;

    const ProviderEntries& Entries() const { return entries_; }

private:
    void* library_;  // null for the built-in provider
    ProviderEntries entries_;
};

// Loads the module and binds every entry: 0, or NTE_PROVIDER_DLL_FAIL when it does not load or
// lacks an entry.
std::uint32_t LoadProviderModule(const std::string& imagePath, std::shared_ptr<const ProviderModule>& out);

// The built-in provider of the type: 0, or NTE_PROV_TYPE_NOT_DEF for a type without one.
std::uint32_t DefaultProviderModule(std::uint32_t provType, std::shared_ptr<const ProviderModule>& out);

// The built-in provider's entries.
const ProviderEntries& DefaultProviderEntries();

}  // namespace pj::platform::cryptoapi
