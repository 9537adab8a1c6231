// The provider interface of CryptoAPI: the entry points a cryptographic service provider exports
// (undecorated names, stdcall on 32-bit Windows) and the call table it is handed when a context
// is acquired. advapi32 loads providers through it on Windows; the POSIX layer of
// posix/CryptoApi.cpp loads them the same way, and a provider of our own implements it once for
// both builds.
//
// A provider answers TRUE (1) on success. On failure it answers FALSE (0) and sets the thread's
// last error: SetLastError on Windows, errno natively (the layer reads errno right after a false
// answer). Handles are the provider's own pointer-sized values; the layer in front of it maps
// them to handles of its own.
#pragma once

#include <cstdint>

#include "platform/CallingConvention.h"
#include "platform/cryptoapi/CryptoApi.h"

namespace pj::platform::cryptoapi {

using ProviderBool = int;
// WCHAR: 16-bit on Windows, and so here; descriptions reach a provider as UTF-16.
using ProviderWideChar = char16_t;

// The call table handed to CPAcquireContext (version 3 of the interface). The two callbacks are
// null in the POSIX layer: it neither checks images nor owns windows.
struct VTableProvStruc {
    std::uint32_t Version;
    void* FuncVerifyImage;
    void* FuncReturnhWnd;
    std::uint32_t dwProvType;
    unsigned char* pbContextInfo;
    std::uint32_t cbContextInfo;
    char* pszProvName;
};

inline constexpr std::uint32_t kProviderInterfaceVersion = 3;

// The entries the library's calls reach, in the argument order of the provider interface.
using CPAcquireContextFn = ProviderBool(PJ_STDCALL*)(CryptProv* phProv, const char* szContainer,
                                                      std::uint32_t dwFlags, VTableProvStruc* pVTable);
using CPReleaseContextFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, std::uint32_t dwFlags);
using CPGetProvParamFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, std::uint32_t dwParam, unsigned char* pbData,
                                                    std::uint32_t* pdwDataLen, std::uint32_t dwFlags);
using CPSetProvParamFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, std::uint32_t dwParam,
                                                    const unsigned char* pbData, std::uint32_t dwFlags);
using CPGetUserKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, std::uint32_t dwKeySpec, CryptKey* phUserKey);
using CPGetKeyParamFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptKey hKey, std::uint32_t dwParam,
                                                   unsigned char* pbData, std::uint32_t* pcbDataLen,
                                                   std::uint32_t dwFlags);
using CPExportKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptKey hKey, CryptKey hPubKey,
                                                 std::uint32_t dwBlobType, std::uint32_t dwFlags,
                                                 unsigned char* pbData, std::uint32_t* pcbDataLen);
using CPImportKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, const unsigned char* pbData,
                                                 std::uint32_t cbDataLen, CryptKey hPubKey, std::uint32_t dwFlags,
                                                 CryptKey* phKey);
using CPDestroyKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptKey hKey);
using CPCreateHashFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, AlgId Algid, CryptKey hKey, std::uint32_t dwFlags,
                                                  CryptHash* phHash);
using CPHashDataFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash, const unsigned char* pbData,
                                                std::uint32_t cbDataLen, std::uint32_t dwFlags);
using CPGetHashParamFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash, std::uint32_t dwParam,
                                                    unsigned char* pbData, std::uint32_t* pdwDataLen,
                                                    std::uint32_t dwFlags);
using CPDestroyHashFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash);
using CPSignHashFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash, std::uint32_t dwKeySpec,
                                                const ProviderWideChar* szDescription, std::uint32_t dwFlags,
                                                unsigned char* pbSignature, std::uint32_t* pdwSigLen);
using CPVerifySignatureFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash,
                                                       const unsigned char* pbSignature, std::uint32_t dwSigLen,
                                                       CryptKey hPubKey, const ProviderWideChar* szDescription,
                                                       std::uint32_t dwFlags);

// The rest of the 25 entries of the interface: a provider exports them too (advapi32 refuses a
// provider without them) and may answer ERROR_CALL_NOT_IMPLEMENTED.
using CPGenKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, AlgId Algid, std::uint32_t dwFlags, CryptKey* phKey);
using CPDeriveKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, AlgId Algid, CryptHash hBaseData,
                                                 std::uint32_t dwFlags, CryptKey* phKey);
using CPSetKeyParamFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptKey hKey, std::uint32_t dwParam,
                                                   const unsigned char* pbData, std::uint32_t dwFlags);
using CPEncryptFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptKey hKey, CryptHash hHash, ProviderBool fFinal,
                                               std::uint32_t dwFlags, unsigned char* pbData,
                                               std::uint32_t* pcbDataLen, std::uint32_t cbBufLen);
using CPDecryptFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptKey hKey, CryptHash hHash, ProviderBool fFinal,
                                               std::uint32_t dwFlags, unsigned char* pbData,
                                               std::uint32_t* pcbDataLen);
using CPHashSessionKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash, CryptKey hKey,
                                                      std::uint32_t dwFlags);
using CPGenRandomFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, std::uint32_t dwLen, unsigned char* pbBuffer);
using CPSetHashParamFn = ProviderBool(PJ_STDCALL*)(CryptProv hProv, CryptHash hHash, std::uint32_t dwParam,
                                                    const unsigned char* pbData, std::uint32_t dwFlags);
using CPDuplicateKeyFn = ProviderBool(PJ_STDCALL*)(CryptProv hUID, CryptKey hKey, std::uint32_t* pdwReserved,
                                                    std::uint32_t dwFlags, CryptKey* phKey);
using CPDuplicateHashFn = ProviderBool(PJ_STDCALL*)(CryptProv hUID, CryptHash hHash, std::uint32_t* pdwReserved,
                                                     std::uint32_t dwFlags, CryptHash* phHash);

// Public key blobs: BLOBHEADER, then RSAPUBKEY, then the modulus, least significant byte first.
struct BlobHeader {
    unsigned char bType;
    unsigned char bVersion;
    std::uint16_t reserved;
    AlgId aiKeyAlg;
};
struct RsaPubKey {
    std::uint32_t magic;  // "RSA1" for a public key
    std::uint32_t bitlen;
    std::uint32_t pubexp;
};
inline constexpr std::uint32_t kRsaPublicMagic = 0x31415352u;  // 'R' 'S' 'A' '1' in memory
static_assert(sizeof(BlobHeader) == 8 && sizeof(RsaPubKey) == 12, "CryptoAPI blob layout");

}  // namespace pj::platform::cryptoapi
