// The CryptoAPI calls on Windows: advapi32 itself. Only the types are converted (DWORD and
// ULONG_PTR are distinct types from the fixed-width ones of CryptoApi.h, of the same size); null
// pointers are passed on as null, so advapi32 answers for them as it always does.
#include "platform/cryptoapi/CryptoApi.h"  // first: wincrypt.h defines the same constant names as macros

#include <windows.h>
#include <wincrypt.h>

namespace pj::platform::cryptoapi {
namespace {

// A 32-bit length the caller owns, passed to advapi32 as a DWORD and copied back afterwards.
class Length {
public:
    explicit Length(std::uint32_t* outer) : outer_(outer), value_(outer != nullptr ? *outer : 0) {}
    ~Length() {
        if (outer_ != nullptr) *outer_ = static_cast<std::uint32_t>(value_);
    }
    Length(const Length&) = delete;
    Length& operator=(const Length&) = delete;
    DWORD* get() { return outer_ != nullptr ? &value_ : nullptr; }

private:
    std::uint32_t* outer_;
    DWORD value_;
};

// A handle out-parameter, likewise.
template <class Outer, class Inner>
class HandleOut {
public:
    explicit HandleOut(Outer* outer) : outer_(outer) {}
    ~HandleOut() {
        if (outer_ != nullptr) *outer_ = static_cast<Outer>(value_);
    }
    HandleOut(const HandleOut&) = delete;
    HandleOut& operator=(const HandleOut&) = delete;
    Inner* get() { return outer_ != nullptr ? &value_ : nullptr; }

private:
    Outer* outer_;
    Inner value_ = 0;
};

static_assert(sizeof(HCRYPTPROV) == sizeof(CryptProv) && sizeof(DWORD) == sizeof(std::uint32_t),
              "CryptoApi.h types match the Windows ones in size");

}  // namespace

bool CryptAcquireContextA(CryptProv* prov, const char* container, const char* provider, std::uint32_t provType,
                          std::uint32_t flags) {
    HandleOut<CryptProv, HCRYPTPROV> out(prov);
    return ::CryptAcquireContextA(out.get(), container, provider, provType, flags) != FALSE;
}

bool CryptReleaseContext(CryptProv prov, std::uint32_t flags) {
    return ::CryptReleaseContext(static_cast<HCRYPTPROV>(prov), flags) != FALSE;
}

bool CryptGetProvParam(CryptProv prov, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                       std::uint32_t flags) {
    Length len(length);
    return ::CryptGetProvParam(static_cast<HCRYPTPROV>(prov), param, data, len.get(), flags) != FALSE;
}

bool CryptSetProvParam(CryptProv prov, std::uint32_t param, const unsigned char* data, std::uint32_t flags) {
    return ::CryptSetProvParam(static_cast<HCRYPTPROV>(prov), param, data, flags) != FALSE;
}

bool CryptGetUserKey(CryptProv prov, std::uint32_t keySpec, CryptKey* key) {
    HandleOut<CryptKey, HCRYPTKEY> out(key);
    return ::CryptGetUserKey(static_cast<HCRYPTPROV>(prov), keySpec, out.get()) != FALSE;
}

bool CryptGetKeyParam(CryptKey key, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                      std::uint32_t flags) {
    Length len(length);
    return ::CryptGetKeyParam(static_cast<HCRYPTKEY>(key), param, data, len.get(), flags) != FALSE;
}

bool CryptExportKey(CryptKey key, CryptKey exportKey, std::uint32_t blobType, std::uint32_t flags,
                    unsigned char* data, std::uint32_t* length) {
    Length len(length);
    return ::CryptExportKey(static_cast<HCRYPTKEY>(key), static_cast<HCRYPTKEY>(exportKey), blobType, flags, data,
                            len.get()) != FALSE;
}

bool CryptImportKey(CryptProv prov, const unsigned char* data, std::uint32_t length, CryptKey importKey,
                    std::uint32_t flags, CryptKey* key) {
    HandleOut<CryptKey, HCRYPTKEY> out(key);
    return ::CryptImportKey(static_cast<HCRYPTPROV>(prov), data, length, static_cast<HCRYPTKEY>(importKey), flags,
                            out.get()) != FALSE;
}

bool CryptDestroyKey(CryptKey key) { return ::CryptDestroyKey(static_cast<HCRYPTKEY>(key)) != FALSE; }

bool CryptCreateHash(CryptProv prov, AlgId algorithm, CryptKey key, std::uint32_t flags, CryptHash* hash) {
    HandleOut<CryptHash, HCRYPTHASH> out(hash);
    return ::CryptCreateHash(static_cast<HCRYPTPROV>(prov), algorithm, static_cast<HCRYPTKEY>(key), flags,
                             out.get()) != FALSE;
}

bool CryptHashData(CryptHash hash, const unsigned char* data, std::uint32_t length, std::uint32_t flags) {
    return ::CryptHashData(static_cast<HCRYPTHASH>(hash), data, length, flags) != FALSE;
}

bool CryptGetHashParam(CryptHash hash, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                       std::uint32_t flags) {
    Length len(length);
    return ::CryptGetHashParam(static_cast<HCRYPTHASH>(hash), param, data, len.get(), flags) != FALSE;
}

bool CryptDestroyHash(CryptHash hash) { return ::CryptDestroyHash(static_cast<HCRYPTHASH>(hash)) != FALSE; }

bool CryptSignHashA(CryptHash hash, std::uint32_t keySpec, const char* description, std::uint32_t flags,
                    unsigned char* signature, std::uint32_t* length) {
    Length len(length);
    return ::CryptSignHashA(static_cast<HCRYPTHASH>(hash), keySpec, description, flags, signature, len.get()) !=
           FALSE;
}

bool CryptVerifySignatureA(CryptHash hash, const unsigned char* signature, std::uint32_t length, CryptKey publicKey,
                           const char* description, std::uint32_t flags) {
    return ::CryptVerifySignatureA(static_cast<HCRYPTHASH>(hash), signature, length,
                                   static_cast<HCRYPTKEY>(publicKey), description, flags) != FALSE;
}

std::uint32_t CryptLastError() { return static_cast<std::uint32_t>(GetLastError()); }

}  // namespace pj::platform::cryptoapi
