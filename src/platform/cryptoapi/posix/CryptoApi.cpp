// The CryptoAPI layer on POSIX, built like advapi32: a context is a provider module plus the
// provider's own context handle; keys and hashes are the provider's handles under a context. The
// caller only ever sees handles of this layer, drawn from one counter that never repeats, so a
// handle that was released or destroyed, or one of the wrong kind, is refused here and never
// reaches a provider. Releasing a context retires the key and hash handles taken under it.
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cryptoapi/CryptoApi.h"
#include "platform/cryptoapi/posix/CryptoProviders.h"

namespace pj::platform::cryptoapi {
namespace {

struct Context {
    std::shared_ptr<const ProviderModule> module;
    CryptProv inner;
};

// A key or a hash: the context it was made under and the provider's handle.
struct Child {
    CryptProv context;
    std::uintptr_t inner;
};

struct Table {
    std::mutex mutex;
    std::map<CryptProv, Context> contexts;
    std::map<CryptKey, Child> keys;
    std::map<CryptHash, Child> hashes;
    std::uintptr_t lastHandle = 0;
};

Table& Handles() {
    // Destroyed with the library: it is unloaded and loaded again by its clients and must not
    // leave anything behind each time. Nothing calls CryptoAPI while the library unloads.
    static Table table;
    return table;
}

thread_local std::uint32_t lastError = 0;

bool Fail(std::uint32_t code) {
    lastError = code;
    return false;
}

// Calls a provider entry and takes its error from errno when it answers false.
template <class Fn, class... Args>
bool CallProvider(Fn entry, Args... args) {
    errno = 0;
    if (entry(args...) != 0) return true;
    const int error = errno;
    return Fail(error != 0 ? static_cast<std::uint32_t>(error) : NTE_FAIL);
}

std::optional<Context> FindContext(CryptProv handle) {
    Table& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.contexts.find(handle);
    if (it == table.contexts.end()) return std::nullopt;
    return it->second;
}

// A key or hash with the context it belongs to.
struct Resolved {
    Context context;
    Child child;
};

std::optional<Resolved> FindChild(std::map<std::uintptr_t, Child> Table::*kind, std::uintptr_t handle) {
    Table& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = (table.*kind).find(handle);
    if (it == (table.*kind).end()) return std::nullopt;
    auto context = table.contexts.find(it->second.context);
    if (context == table.contexts.end()) return std::nullopt;
    return Resolved{context->second, it->second};
}

std::optional<Resolved> FindKey(CryptKey key) { return FindChild(&Table::keys, key); }
std::optional<Resolved> FindHash(CryptHash hash) { return FindChild(&Table::hashes, hash); }

std::uintptr_t AddChild(std::map<std::uintptr_t, Child> Table::*kind, CryptProv context, std::uintptr_t inner) {
    Table& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::uintptr_t handle = ++table.lastHandle;
    (table.*kind)[handle] = Child{context, inner};
    return handle;
}

std::optional<Child> TakeChild(std::map<std::uintptr_t, Child> Table::*kind, std::uintptr_t handle) {
    Table& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = (table.*kind).find(handle);
    if (it == (table.*kind).end()) return std::nullopt;
    const Child child = it->second;
    (table.*kind).erase(it);
    return child;
}

// Descriptions reach a provider as UTF-16; every byte is widened as it is (the texts passed are
// ASCII).
std::u16string Widen(const char* text) {
    std::u16string wide;
    for (const char* p = text; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
    return wide;
}

}  // namespace

bool CryptAcquireContextA(CryptProv* prov, const char* container, const char* provider, std::uint32_t provType,
                          std::uint32_t flags) {
    if (prov == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *prov = 0;
    std::shared_ptr<const ProviderModule> module;
    std::string name;
    if (provider == nullptr || *provider == '\0') {
        if (const std::uint32_t error = DefaultProviderModule(provType, module)) return Fail(error);
    } else {
        ProviderRegistration registration;
        if (const std::uint32_t error = FindProviderRegistration(provider, registration)) return Fail(error);
        if (registration.type != provType) return Fail(NTE_PROV_TYPE_NO_MATCH);
        if (const std::uint32_t error = LoadProviderModule(registration.imagePath, module)) return Fail(error);
        name = provider;
    }

    VTableProvStruc table{};
    table.Version = kProviderInterfaceVersion;
    table.dwProvType = provType;
    table.pszProvName = name.empty() ? nullptr : name.data();
    CryptProv inner = 0;
    if (!CallProvider(module->Entries().acquireContext, &inner, container, flags, &table)) return false;
    // Deleting a key set hands back no context.
    if ((flags & CRYPT_DELETEKEYSET) != 0) return true;

    Table& handles = Handles();
    std::lock_guard<std::mutex> lock(handles.mutex);
    const CryptProv handle = ++handles.lastHandle;
    handles.contexts[handle] = Context{module, inner};
    *prov = handle;
    return true;
}

bool CryptReleaseContext(CryptProv prov, std::uint32_t flags) {
    std::optional<Context> context;
    {
        Table& table = Handles();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.contexts.find(prov);
        if (it == table.contexts.end()) return Fail(NTE_BAD_UID);
        context = it->second;
        table.contexts.erase(it);
        for (auto* kind : {&table.keys, &table.hashes}) {
            for (auto child = kind->begin(); child != kind->end();) {
                child = child->second.context == prov ? kind->erase(child) : std::next(child);
            }
        }
    }
    // The module goes when the last context that holds it is gone.
    return CallProvider(context->module->Entries().releaseContext, context->inner, flags);
}

bool CryptGetProvParam(CryptProv prov, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                       std::uint32_t flags) {
    const std::optional<Context> context = FindContext(prov);
    if (!context) return Fail(NTE_BAD_UID);
    return CallProvider(context->module->Entries().getProvParam, context->inner, param, data, length, flags);
}

bool CryptSetProvParam(CryptProv prov, std::uint32_t param, const unsigned char* data, std::uint32_t flags) {
    const std::optional<Context> context = FindContext(prov);
    if (!context) return Fail(NTE_BAD_UID);
    return CallProvider(context->module->Entries().setProvParam, context->inner, param, data, flags);
}

bool CryptGetUserKey(CryptProv prov, std::uint32_t keySpec, CryptKey* key) {
    if (key == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::optional<Context> context = FindContext(prov);
    if (!context) return Fail(NTE_BAD_UID);
    CryptKey inner = 0;
    if (!CallProvider(context->module->Entries().getUserKey, context->inner, keySpec, &inner)) return false;
    *key = AddChild(&Table::keys, prov, inner);
    return true;
}

bool CryptGetKeyParam(CryptKey key, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                      std::uint32_t flags) {
    const std::optional<Resolved> found = FindKey(key);
    if (!found) return Fail(NTE_BAD_KEY);
    return CallProvider(found->context.module->Entries().getKeyParam, found->context.inner, found->child.inner,
                        param, data, length, flags);
}

bool CryptExportKey(CryptKey key, CryptKey exportKey, std::uint32_t blobType, std::uint32_t flags,
                    unsigned char* data, std::uint32_t* length) {
    const std::optional<Resolved> found = FindKey(key);
    if (!found) return Fail(NTE_BAD_KEY);
    CryptKey innerExport = 0;
    if (exportKey != 0) {
        const std::optional<Resolved> wrapping = FindKey(exportKey);
        if (!wrapping || wrapping->child.context != found->child.context) return Fail(NTE_BAD_KEY);
        innerExport = wrapping->child.inner;
    }
    return CallProvider(found->context.module->Entries().exportKey, found->context.inner, found->child.inner,
                        innerExport, blobType, flags, data, length);
}

bool CryptImportKey(CryptProv prov, const unsigned char* data, std::uint32_t length, CryptKey importKey,
                    std::uint32_t flags, CryptKey* key) {
    if (key == nullptr || data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::optional<Context> context = FindContext(prov);
    if (!context) return Fail(NTE_BAD_UID);
    CryptKey innerImport = 0;
    if (importKey != 0) {
        const std::optional<Resolved> wrapping = FindKey(importKey);
        if (!wrapping || wrapping->child.context != prov) return Fail(NTE_BAD_KEY);
        innerImport = wrapping->child.inner;
    }
    CryptKey inner = 0;
    if (!CallProvider(context->module->Entries().importKey, context->inner, data, length, innerImport, flags,
                      &inner)) {
        return false;
    }
    *key = AddChild(&Table::keys, prov, inner);
    return true;
}

bool CryptDestroyKey(CryptKey key) {
    const std::optional<Resolved> found = FindKey(key);
    if (!found) return Fail(NTE_BAD_KEY);
    TakeChild(&Table::keys, key);
    return CallProvider(found->context.module->Entries().destroyKey, found->context.inner, found->child.inner);
}

bool CryptCreateHash(CryptProv prov, AlgId algorithm, CryptKey key, std::uint32_t flags, CryptHash* hash) {
    if (hash == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::optional<Context> context = FindContext(prov);
    if (!context) return Fail(NTE_BAD_UID);
    CryptKey innerKey = 0;
    if (key != 0) {
        const std::optional<Resolved> found = FindKey(key);
        if (!found || found->child.context != prov) return Fail(NTE_BAD_KEY);
        innerKey = found->child.inner;
    }
    CryptHash inner = 0;
    if (!CallProvider(context->module->Entries().createHash, context->inner, algorithm, innerKey, flags, &inner)) {
        return false;
    }
    *hash = AddChild(&Table::hashes, prov, inner);
    return true;
}

bool CryptHashData(CryptHash hash, const unsigned char* data, std::uint32_t length, std::uint32_t flags) {
    const std::optional<Resolved> found = FindHash(hash);
    if (!found) return Fail(NTE_BAD_HASH);
    return CallProvider(found->context.module->Entries().hashData, found->context.inner, found->child.inner, data,
                        length, flags);
}

bool CryptGetHashParam(CryptHash hash, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                       std::uint32_t flags) {
    const std::optional<Resolved> found = FindHash(hash);
    if (!found) return Fail(NTE_BAD_HASH);
    return CallProvider(found->context.module->Entries().getHashParam, found->context.inner, found->child.inner,
                        param, data, length, flags);
}

bool CryptDestroyHash(CryptHash hash) {
    const std::optional<Resolved> found = FindHash(hash);
    if (!found) return Fail(NTE_BAD_HASH);
    TakeChild(&Table::hashes, hash);
    return CallProvider(found->context.module->Entries().destroyHash, found->context.inner, found->child.inner);
}

bool CryptSignHashA(CryptHash hash, std::uint32_t keySpec, const char* description, std::uint32_t flags,
                    unsigned char* signature, std::uint32_t* length) {
    const std::optional<Resolved> found = FindHash(hash);
    if (!found) return Fail(NTE_BAD_HASH);
    const std::u16string wide = description != nullptr ? Widen(description) : std::u16string();
    return CallProvider(found->context.module->Entries().signHash, found->context.inner, found->child.inner,
                        keySpec, description != nullptr ? wide.c_str() : nullptr, flags, signature, length);
}

bool CryptVerifySignatureA(CryptHash hash, const unsigned char* signature, std::uint32_t length, CryptKey publicKey,
                           const char* description, std::uint32_t flags) {
    const std::optional<Resolved> found = FindHash(hash);
    if (!found) return Fail(NTE_BAD_HASH);
    const std::optional<Resolved> key = FindKey(publicKey);
    if (!key || key->child.context != found->child.context) return Fail(NTE_BAD_KEY);
    const std::u16string wide = description != nullptr ? Widen(description) : std::u16string();
    return CallProvider(found->context.module->Entries().verifySignature, found->context.inner,
                        found->child.inner, signature, length, key->child.inner,
                        description != nullptr ? wide.c_str() : nullptr, flags);
}

std::uint32_t CryptLastError() { return lastError; }

}  // namespace pj::platform::cryptoapi
