// The built-in default provider of PROV_RSA_FULL: verification contexts, MD5 hashes, RSA public
// keys imported from a PUBLICKEYBLOB and the verification of MD5 signatures under them, over
// OpenSSL. It is written as a provider (the entries of CryptoProvider.h, errors through errno)
// so the layer treats it exactly like a loaded module.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cryptoapi/posix/CryptoProviders.h"

namespace pj::platform::cryptoapi {
namespace {

constexpr std::uint32_t kMd5Size = 16;

struct EvpFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct Md5Hash {
    CryptProv context = 0;
    std::unique_ptr<EVP_MD_CTX, EvpFree> evp;
    bool finished = false;
    unsigned char value[kMd5Size] = {};
};

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct PublicKey {
    CryptProv context = 0;
    std::unique_ptr<EVP_PKEY, PkeyFree> rsa;
    std::uint32_t modulusBytes = 0;
};

struct State {
    std::mutex mutex;
    std::map<CryptProv, bool> contexts;
    std::map<CryptHash, Md5Hash> hashes;
    std::map<CryptKey, PublicKey> keys;
    std::uintptr_t lastHandle = 0;
};

State& Get() {
    // Destroyed with the library, so a load and unload leaves nothing behind; nothing calls in
    // while it unloads.
    static State state;
    return state;
}

ProviderBool Fail(std::uint32_t code) {
    errno = static_cast<int>(code);
    return 0;
}

// Variable-length output with the CryptoAPI conventions: a null buffer asks the size, a short
// one fails with ERROR_MORE_DATA; the size needed is stored either way.
ProviderBool Deliver(const void* value, std::uint32_t size, unsigned char* data, std::uint32_t* length) {
    if (length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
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
    if ((dwFlags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) != 0) return Fail(NTE_BAD_FLAGS);
    // No key containers: only verification contexts, which name none.
    if ((dwFlags & CRYPT_VERIFYCONTEXT) == 0) return Fail(NTE_BAD_KEYSET);
    if (szContainer != nullptr && *szContainer != '\0') return Fail(NTE_BAD_FLAGS);
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    const CryptProv handle = ++state.lastHandle;
    state.contexts[handle] = true;
    *phProv = handle;
    return 1;
}

ProviderBool PJ_STDCALL ReleaseContext(CryptProv hProv, std::uint32_t dwFlags) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.contexts.erase(hProv) == 0) return Fail(NTE_BAD_UID);
    for (auto it = state.hashes.begin(); it != state.hashes.end();) {
        it = it->second.context == hProv ? state.hashes.erase(it) : std::next(it);
    }
    for (auto it = state.keys.begin(); it != state.keys.end();) {
        it = it->second.context == hProv ? state.keys.erase(it) : std::next(it);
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

ProviderBool PJ_STDCALL GetKeyParam(CryptProv, CryptKey, std::uint32_t, unsigned char*, std::uint32_t*,
                                    std::uint32_t) {
    return Fail(NTE_BAD_KEY);
}

ProviderBool PJ_STDCALL ExportKey(CryptProv, CryptKey, CryptKey, std::uint32_t, std::uint32_t, unsigned char*,
                                  std::uint32_t*) {
    return Fail(NTE_BAD_KEY);
}

std::uint32_t Le32(const unsigned char* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// An RSA public key from its modulus (least significant byte first, as a blob holds it) and
// exponent.
std::unique_ptr<EVP_PKEY, PkeyFree> RsaKey(const unsigned char* modulusLe, std::uint32_t modulusBytes,
                                           std::uint32_t exponent) {
    const std::vector<unsigned char> modulus(std::make_reverse_iterator(modulusLe + modulusBytes),
                                             std::make_reverse_iterator(modulusLe));
    std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr),
                                                 BN_free);
    std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> e(BN_new(), BN_free);
    std::unique_ptr<OSSL_PARAM_BLD, void (*)(OSSL_PARAM_BLD*)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!n || !e || !builder || BN_set_word(e.get(), exponent) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, void (*)(OSSL_PARAM*)> params(OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                               EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// A PUBLICKEYBLOB of an RSA key: BLOBHEADER (type 6, version 2, reserved, CALG_RSA_SIGN or
// CALG_RSA_KEYX), RSAPUBKEY ("RSA1", bit length, exponent), then the modulus.
ProviderBool PJ_STDCALL ImportKey(CryptProv hProv, const unsigned char* pbData, std::uint32_t dwDataLen,
                                  CryptKey hPubKey, std::uint32_t dwFlags, CryptKey* phKey) {
    constexpr std::uint32_t kHeader = 20;
    constexpr std::uint32_t kRsa1 = 0x31415352u;
    constexpr std::uint32_t kMaxBits = 16384;
    if (pbData == nullptr || phKey == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (hPubKey != 0) return Fail(NTE_BAD_KEY);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    if (dwDataLen < kHeader) return Fail(NTE_BAD_DATA);
    if (pbData[0] != PUBLICKEYBLOB) return Fail(NTE_BAD_TYPE);
    if (pbData[1] != 2) return Fail(NTE_BAD_VER);
    const std::uint32_t algorithm = Le32(pbData + 4);
    if (algorithm != CALG_RSA_SIGN && algorithm != CALG_RSA_KEYX) return Fail(NTE_BAD_ALGID);
    const std::uint32_t bits = Le32(pbData + 12);
    const std::uint32_t exponent = Le32(pbData + 16);
    if (Le32(pbData + 8) != kRsa1 || bits == 0 || bits % 8 != 0 || bits > kMaxBits || exponent == 0 ||
        dwDataLen < kHeader + bits / 8) {
        return Fail(NTE_BAD_DATA);
    }
    PublicKey key;
    key.context = hProv;
    key.modulusBytes = bits / 8;
    key.rsa = RsaKey(pbData + kHeader, key.modulusBytes, exponent);
    ERR_clear_error();
    if (!key.rsa) return Fail(NTE_BAD_DATA);
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.contexts.count(hProv) == 0) return Fail(NTE_BAD_UID);
    const CryptKey handle = ++state.lastHandle;
    state.keys.emplace(handle, std::move(key));
    *phKey = handle;
    return 1;
}

PublicKey* FindKey(State& state, CryptProv hProv, CryptKey hKey) {
    auto it = state.keys.find(hKey);
    return it == state.keys.end() || it->second.context != hProv ? nullptr : &it->second;
}

ProviderBool PJ_STDCALL DestroyKey(CryptProv hProv, CryptKey hKey) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (FindKey(state, hProv, hKey) == nullptr) return Fail(NTE_BAD_KEY);
    state.keys.erase(hKey);
    return 1;
}

ProviderBool PJ_STDCALL CreateHash(CryptProv hProv, AlgId Algid, CryptKey hKey, std::uint32_t dwFlags,
                                   CryptHash* phHash) {
    if (phHash == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (Algid != CALG_MD5) return Fail(NTE_BAD_ALGID);
    if (hKey != 0) return Fail(NTE_BAD_KEY);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.contexts.count(hProv) == 0) return Fail(NTE_BAD_UID);
    Md5Hash hash;
    hash.context = hProv;
    hash.evp.reset(EVP_MD_CTX_new());
    if (!hash.evp || EVP_DigestInit_ex(hash.evp.get(), EVP_md5(), nullptr) != 1) return Fail(NTE_NO_MEMORY);
    const CryptHash handle = ++state.lastHandle;
    state.hashes.emplace(handle, std::move(hash));
    *phHash = handle;
    return 1;
}

Md5Hash* FindHash(State& state, CryptProv hProv, CryptHash hHash) {
    auto it = state.hashes.find(hHash);
    return it == state.hashes.end() || it->second.context != hProv ? nullptr : &it->second;
}

// Ends the hash: its value is fixed from here on.
bool FinishHash(Md5Hash& hash) {
    if (hash.finished) return true;
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(hash.evp.get(), hash.value, &size) != 1 || size != kMd5Size) return false;
    hash.finished = true;
    return true;
}

ProviderBool PJ_STDCALL HashData(CryptProv hProv, CryptHash hHash, const unsigned char* pbData,
                                 std::uint32_t cbDataLen, std::uint32_t dwFlags) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    Md5Hash* hash = FindHash(state, hProv, hHash);
    if (hash == nullptr) return Fail(NTE_BAD_HASH);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    if (cbDataLen > 0 && pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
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
            if (!FinishHash(*hash)) return Fail(NTE_FAIL);
            return Deliver(hash->value, kMd5Size, pbData, pdwDataLen);
        default:
            return Fail(NTE_BAD_TYPE);
    }
}

ProviderBool PJ_STDCALL DestroyHash(CryptProv hProv, CryptHash hHash) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (FindHash(state, hProv, hHash) == nullptr) return Fail(NTE_BAD_HASH);
    state.hashes.erase(hHash);
    return 1;
}

ProviderBool PJ_STDCALL SignHash(CryptProv, CryptHash, std::uint32_t, const ProviderWideChar*, std::uint32_t,
                                 unsigned char*, std::uint32_t*) {
    return Fail(NTE_NO_KEY);
}

// PKCS#1 v1.5 over the hash's MD5 DigestInfo (the bare digest with CRYPT_NOHASHOID), the
// signature least significant byte first. A description is not taken: pass none.
ProviderBool PJ_STDCALL VerifySignature(CryptProv hProv, CryptHash hHash, const unsigned char* pbSignature,
                                        std::uint32_t dwSigLen, CryptKey hPubKey, const ProviderWideChar* szDescription,
                                        std::uint32_t dwFlags) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    Md5Hash* hash = FindHash(state, hProv, hHash);
    if (hash == nullptr) return Fail(NTE_BAD_HASH);
    PublicKey* key = FindKey(state, hProv, hPubKey);
    if (key == nullptr) return Fail(NTE_BAD_KEY);
    if ((dwFlags & ~CRYPT_NOHASHOID) != 0) return Fail(NTE_BAD_FLAGS);
    if (szDescription != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (pbSignature == nullptr && dwSigLen > 0) return Fail(ERROR_INVALID_PARAMETER);
    if (!FinishHash(*hash)) return Fail(NTE_FAIL);
    if (dwSigLen != key->modulusBytes) return Fail(NTE_BAD_SIGNATURE);
    const std::vector<unsigned char> bigEndian(std::make_reverse_iterator(pbSignature + dwSigLen),
                                               std::make_reverse_iterator(pbSignature));
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new(key->rsa.get(), nullptr),
                                                               EVP_PKEY_CTX_free);
    const bool withOid = (dwFlags & CRYPT_NOHASHOID) == 0;
    const bool verified = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                          EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                          (!withOid || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_md5()) == 1) &&
                          EVP_PKEY_verify(ctx.get(), bigEndian.data(), bigEndian.size(), hash->value, kMd5Size) == 1;
    ERR_clear_error();
    return verified ? 1 : Fail(NTE_BAD_SIGNATURE);
}

}  // namespace

const ProviderEntries& DefaultProviderEntries() {
    static const ProviderEntries entries{AcquireContext, ReleaseContext, GetProvParam, SetProvParam,
                                         GetUserKey,     GetKeyParam,    ExportKey,    ImportKey,
                                         DestroyKey,     CreateHash,     HashData,     GetHashParam,
                                         DestroyHash,    SignHash,       VerifySignature};
    return entries;
}

}  // namespace pj::platform::cryptoapi
