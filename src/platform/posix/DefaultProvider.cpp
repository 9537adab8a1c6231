// The built-in default provider of PROV_RSA_FULL: verification contexts and MD5 hashes, over
// OpenSSL. It is written as a provider (the entries of CryptoProvider.h, errors through errno)
// so the layer treats it exactly like a loaded module.
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/posix/CryptoProviders.h"

namespace pj::platform::cryptoapi {
namespace {

// Implements a provider as a set of entry functions over one process-wide table of contexts and
// hashes. A context must be acquired before a hash is created under it; the hash then takes data
// until its value is first asked for, and releasing the context drops its remaining hashes. The
// entries that touch this state hold one mutex for their whole body. The key, signature and
// provider-parameter entries refuse outright, since no key can be created or imported here.
// Failures return 0 with the code in errno.
constexpr std::uint32_t kMd5Size = 16;

// Lets unique_ptr free the OpenSSL context, so erasing a map entry or leaving CreateHash early
// releases it.
struct EvpFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A hash belongs to the context it was created under. Once finished is set, value holds the digest
// and evp takes no more data.
struct Md5Hash {
    CryptProv context = 0;
    std::unique_ptr<EVP_MD_CTX, EvpFree> evp;
    bool finished = false;
    unsigned char value[kMd5Size] = {};
};

// The mutex guards both maps and the counter. Contexts and hashes draw handles from the same
// counter, so a number is not given to both: a first context gets 1, its hash 2, the next context
// 3. Counting starts by incrementing, which keeps 0 free to mean no handle.
struct State {
    std::mutex mutex;
    std::map<CryptProv, bool> contexts;
    std::map<CryptHash, Md5Hash> hashes;
    std::uintptr_t lastHandle = 0;
};

State& Get() {
    // Destroyed with the library, so a load and unload leaves nothing behind; nothing calls in
    // while it unloads.
    static State state;
    return state;
}

// NTE codes have the top bit set, so they sit in errno as negative ints; casting back to a 32-bit
// unsigned value restores the code. Returning 0 lets callers write return Fail(code).
ProviderBool Fail(std::uint32_t code) {
    errno = static_cast<int>(code);
    return 0;
}

// Variable-length output with the CryptoAPI conventions: a null buffer asks the size, a short
// one fails with ERROR_MORE_DATA; the size needed is stored either way.
ProviderBool Deliver(const void* value, std::uint32_t size, unsigned char* data, std::uint32_t* length) {
    if (length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The capacity has to be read before the needed size overwrites it. With a 16-byte value and
    // *length of 4, the caller gets ERROR_MORE_DATA and finds 16 in *length; nothing is copied.
    const std::uint32_t capacity = *length;
    *length = size;
    if (data == nullptr) return 1;
    if (capacity < size) return Fail(ERROR_MORE_DATA);
    std::memcpy(data, value, size);
    return 1;
}

ProviderBool PJ_STDCALL AcquireContext(CryptProv* phProv, const char* szContainer, std::uint32_t dwFlags,
                                       VTableProvStruc*) {
    if (phProv == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Flags outside these two, such as CRYPT_NEWKEYSET, are refused before the verification flag
    // is looked at.
    if ((dwFlags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) != 0) return Fail(NTE_BAD_FLAGS);
    // No key containers: only verification contexts, which name none.
    if ((dwFlags & CRYPT_VERIFYCONTEXT) == 0) return Fail(NTE_BAD_KEYSET);
    if (szContainer != nullptr && *szContainer != '\0') return Fail(NTE_BAD_FLAGS);
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    const CryptProv handle = ++state.lastHandle;
    // Being in the map is what makes a context valid; the stored bool is not consulted.
    state.contexts[handle] = true;
    *phProv = handle;
    return 1;
}

ProviderBool PJ_STDCALL ReleaseContext(CryptProv hProv, std::uint32_t dwFlags) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Erasing comes first, so the context and its hashes are gone even when nonzero flags make the
    // call report failure below.
    if (state.contexts.erase(hProv) == 0) return Fail(NTE_BAD_UID);
    for (auto it = state.hashes.begin(); it != state.hashes.end();) {
        // erase returns the following iterator, which keeps the loop valid while it removes
        // entries. Hashes of other contexts stay.
        it = it->second.context == hProv ? state.hashes.erase(it) : std::next(it);
    }
    return dwFlags == 0 ? 1 : Fail(NTE_BAD_FLAGS);
}

ProviderBool PJ_STDCALL GetProvParam(CryptProv, std::uint32_t, unsigned char*, std::uint32_t*, std::uint32_t) {
    return Fail(NTE_BAD_TYPE);
}

ProviderBool PJ_STDCALL SetProvParam(CryptProv, std::uint32_t, const unsigned char*, std::uint32_t) {
    return Fail(NTE_BAD_TYPE);
}

ProviderBool PJ_STDCALL GetUserKey(CryptProv, std::uint32_t, CryptKey*) { return Fail(NTE_NO_KEY); }

// No entry here hands out a key handle, so whatever handle arrives is a bad one.
ProviderBool PJ_STDCALL GetKeyParam(CryptProv, CryptKey, std::uint32_t, unsigned char*, std::uint32_t*,
                                    std::uint32_t) {
    return Fail(NTE_BAD_KEY);
}

ProviderBool PJ_STDCALL ExportKey(CryptProv, CryptKey, CryptKey, std::uint32_t, std::uint32_t, unsigned char*,
                                  std::uint32_t*) {
    return Fail(NTE_BAD_KEY);
}

// Importing would be the one way for a key to enter; refusing it is what lets the other key
// entries answer without consulting the state.
ProviderBool PJ_STDCALL ImportKey(CryptProv, const unsigned char*, std::uint32_t, CryptKey, std::uint32_t,
                                  CryptKey*) {
    return Fail(ERROR_CALL_NOT_IMPLEMENTED);
}

ProviderBool PJ_STDCALL DestroyKey(CryptProv, CryptKey) { return Fail(NTE_BAD_KEY); }

ProviderBool PJ_STDCALL CreateHash(CryptProv hProv, AlgId Algid, CryptKey hKey, std::uint32_t dwFlags,
                                   CryptHash* phHash) {
    if (phHash == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (Algid != CALG_MD5) return Fail(NTE_BAD_ALGID);
    // MD5 takes no key, so a key handle here is an error rather than something to ignore.
    if (hKey != 0) return Fail(NTE_BAD_KEY);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.contexts.count(hProv) == 0) return Fail(NTE_BAD_UID);
    Md5Hash hash;
    hash.context = hProv;
    hash.evp.reset(EVP_MD_CTX_new());
    // The handle is drawn after OpenSSL is ready, so a failure leaves neither a map entry nor a
    // used number.
    if (!hash.evp || EVP_DigestInit_ex(hash.evp.get(), EVP_md5(), nullptr) != 1) return Fail(NTE_NO_MEMORY);
    const CryptHash handle = ++state.lastHandle;
    // The move passes the OpenSSL context to the map entry; the local hash is left with null and
    // frees nothing on return.
    state.hashes.emplace(handle, std::move(hash));
    *phHash = handle;
    return 1;
}

// The caller must hold the mutex, and the pointer is good until that entry is erased. A hash that
// exists under another context is treated as unknown, so handles cannot be mixed between contexts.
Md5Hash* FindHash(State& state, CryptProv hProv, CryptHash hHash) {
    auto it = state.hashes.find(hHash);
    return it == state.hashes.end() || it->second.context != hProv ? nullptr : &it->second;
}

ProviderBool PJ_STDCALL HashData(CryptProv hProv, CryptHash hHash, const unsigned char* pbData,
                                 std::uint32_t cbDataLen, std::uint32_t dwFlags) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    Md5Hash* hash = FindHash(state, hProv, hHash);
    if (hash == nullptr) return Fail(NTE_BAD_HASH);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    // The digest is already finalised, so further data could not change it.
    if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    if (cbDataLen > 0 && pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Zero bytes succeed without reaching OpenSSL, even with a null pointer.
    if (cbDataLen > 0 && EVP_DigestUpdate(hash->evp.get(), pbData, cbDataLen) != 1) return Fail(NTE_FAIL);
    return 1;
}

ProviderBool PJ_STDCALL GetHashParam(CryptProv hProv, CryptHash hHash, std::uint32_t dwParam, unsigned char* pbData,
                                     std::uint32_t* pdwDataLen, std::uint32_t dwFlags) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    Md5Hash* hash = FindHash(state, hProv, hHash);
    if (hash == nullptr) return Fail(NTE_BAD_HASH);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    switch (dwParam) {
        // Asking for the algorithm or the size leaves the hash open for more data.
        case HP_ALGID: {
            const std::uint32_t algorithm = CALG_MD5;
            return Deliver(&algorithm, sizeof(algorithm), pbData, pdwDataLen);
        }
        case HP_HASHSIZE: {
            const std::uint32_t size = kMd5Size;
            return Deliver(&size, sizeof(size), pbData, pdwDataLen);
        }
        case HP_HASHVAL:
            // Asking for the value ends the hash, a size query included, as advapi32's providers do.
            if (pdwDataLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
            // Finalising happens once and the digest is kept, so a size query followed by a read,
            // or a retry after ERROR_MORE_DATA, gets the same 16 bytes.
            if (!hash->finished) {
                unsigned int size = 0;
                if (EVP_DigestFinal_ex(hash->evp.get(), hash->value, &size) != 1 || size != kMd5Size) {
                    return Fail(NTE_FAIL);
                }
                hash->finished = true;
            }
            return Deliver(hash->value, kMd5Size, pbData, pdwDataLen);
        default:
            return Fail(NTE_BAD_TYPE);
    }
}

ProviderBool PJ_STDCALL DestroyHash(CryptProv hProv, CryptHash hHash) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The ownership check comes before the erase, which goes by hash handle alone.
    if (FindHash(state, hProv, hHash) == nullptr) return Fail(NTE_BAD_HASH);
    state.hashes.erase(hHash);
    return 1;
}

ProviderBool PJ_STDCALL SignHash(CryptProv, CryptHash, std::uint32_t, const ProviderWideChar*, std::uint32_t,
                                 unsigned char*, std::uint32_t*) {
    return Fail(NTE_NO_KEY);
}

// Verification needs a public key handle, and none can exist here.
ProviderBool PJ_STDCALL VerifySignature(CryptProv, CryptHash, const unsigned char*, std::uint32_t, CryptKey,
                                        const ProviderWideChar*, std::uint32_t) {
    return Fail(NTE_BAD_KEY);
}

}  // namespace

const ProviderEntries& DefaultProviderEntries() {
    // The initialisers are positional and must follow the field order of ProviderEntries; where
    // two entries have the same signature, a swap would still compile.
    static const ProviderEntries entries{AcquireContext, ReleaseContext, GetProvParam, SetProvParam,
                                         GetUserKey,     GetKeyParam,    ExportKey,    ImportKey,
                                         DestroyKey,     CreateHash,     HashData,     GetHashParam,
                                         DestroyHash,    SignHash,       VerifySignature};
    return entries;
}

}  // namespace pj::platform::cryptoapi
