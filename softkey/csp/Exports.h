// The soft CryptoAPI provider's exports: the 25 entries of the provider interface in the shapes
// of platform/cryptoapi/CryptoProvider.h (stdcall on 32-bit Windows, undecorated through the .def file);
// beside them the SoftKey_ control interface of every soft driver (control/ControlExports.h).
// SOFTKEY_EXPORT is set by the build: default visibility natively, nothing on Windows.
#pragma once

#include <cstdint>

#include "platform/cryptoapi/CryptoProvider.h"

#ifndef SOFTKEY_EXPORT
#define SOFTKEY_EXPORT
#endif

namespace softkey::csp {
using pj::platform::cryptoapi::AlgId;
using pj::platform::cryptoapi::CryptHash;
using pj::platform::cryptoapi::CryptKey;
using pj::platform::cryptoapi::CryptProv;
using pj::platform::cryptoapi::ProviderBool;
using pj::platform::cryptoapi::ProviderWideChar;
using pj::platform::cryptoapi::VTableProvStruc;
}  // namespace softkey::csp

extern "C" {

// ---- served -----------------------------------------------------------------------------------
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPAcquireContext(softkey::csp::CryptProv* phProv,
                                                                      const char* szContainer, std::uint32_t dwFlags,
                                                                      softkey::csp::VTableProvStruc* pVTable);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPReleaseContext(softkey::csp::CryptProv hProv,
                                                                      std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPGetProvParam(softkey::csp::CryptProv hProv,
                                                                    std::uint32_t dwParam, unsigned char* pbData,
                                                                    std::uint32_t* pdwDataLen, std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPSetProvParam(softkey::csp::CryptProv hProv,
                                                                    std::uint32_t dwParam,
                                                                    const unsigned char* pbData,
                                                                    std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPGetUserKey(softkey::csp::CryptProv hProv,
                                                                  std::uint32_t dwKeySpec,
                                                                  softkey::csp::CryptKey* phUserKey);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPGetKeyParam(softkey::csp::CryptProv hProv,
                                                                   softkey::csp::CryptKey hKey, std::uint32_t dwParam,
                                                                   unsigned char* pbData, std::uint32_t* pcbDataLen,
                                                                   std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPExportKey(softkey::csp::CryptProv hProv,
                                                                 softkey::csp::CryptKey hKey,
                                                                 softkey::csp::CryptKey hPubKey,
                                                                 std::uint32_t dwBlobType, std::uint32_t dwFlags,
                                                                 unsigned char* pbData, std::uint32_t* pcbDataLen);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPImportKey(softkey::csp::CryptProv hProv,
                                                                 const unsigned char* pbData, std::uint32_t cbDataLen,
                                                                 softkey::csp::CryptKey hPubKey, std::uint32_t dwFlags,
                                                                 softkey::csp::CryptKey* phKey);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPDestroyKey(softkey::csp::CryptProv hProv,
                                                                  softkey::csp::CryptKey hKey);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPCreateHash(softkey::csp::CryptProv hProv,
                                                                  softkey::csp::AlgId Algid,
                                                                  softkey::csp::CryptKey hKey, std::uint32_t dwFlags,
                                                                  softkey::csp::CryptHash* phHash);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPHashData(softkey::csp::CryptProv hProv,
                                                                softkey::csp::CryptHash hHash,
                                                                const unsigned char* pbData, std::uint32_t cbDataLen,
                                                                std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPGetHashParam(softkey::csp::CryptProv hProv,
                                                                    softkey::csp::CryptHash hHash,
                                                                    std::uint32_t dwParam, unsigned char* pbData,
                                                                    std::uint32_t* pdwDataLen, std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPDestroyHash(softkey::csp::CryptProv hProv,
                                                                   softkey::csp::CryptHash hHash);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPSignHash(softkey::csp::CryptProv hProv,
                                                                softkey::csp::CryptHash hHash, std::uint32_t dwKeySpec,
                                                                const softkey::csp::ProviderWideChar* szDescription,
                                                                std::uint32_t dwFlags, unsigned char* pbSignature,
                                                                std::uint32_t* pdwSigLen);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPVerifySignature(
    softkey::csp::CryptProv hProv, softkey::csp::CryptHash hHash, const unsigned char* pbSignature,
    std::uint32_t dwSigLen, softkey::csp::CryptKey hPubKey, const softkey::csp::ProviderWideChar* szDescription,
    std::uint32_t dwFlags);

// ---- the rest of the interface: ERROR_CALL_NOT_IMPLEMENTED --------------------------------------
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPGenKey(softkey::csp::CryptProv hProv, softkey::csp::AlgId Algid,
                                                              std::uint32_t dwFlags, softkey::csp::CryptKey* phKey);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPDeriveKey(softkey::csp::CryptProv hProv,
                                                                 softkey::csp::AlgId Algid,
                                                                 softkey::csp::CryptHash hBaseData,
                                                                 std::uint32_t dwFlags, softkey::csp::CryptKey* phKey);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPSetKeyParam(softkey::csp::CryptProv hProv,
                                                                   softkey::csp::CryptKey hKey, std::uint32_t dwParam,
                                                                   const unsigned char* pbData, std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPEncrypt(softkey::csp::CryptProv hProv,
                                                               softkey::csp::CryptKey hKey,
                                                               softkey::csp::CryptHash hHash,
                                                               softkey::csp::ProviderBool fFinal,
                                                               std::uint32_t dwFlags, unsigned char* pbData,
                                                               std::uint32_t* pcbDataLen, std::uint32_t cbBufLen);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPDecrypt(softkey::csp::CryptProv hProv,
                                                               softkey::csp::CryptKey hKey,
                                                               softkey::csp::CryptHash hHash,
                                                               softkey::csp::ProviderBool fFinal,
                                                               std::uint32_t dwFlags, unsigned char* pbData,
                                                               std::uint32_t* pcbDataLen);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPHashSessionKey(softkey::csp::CryptProv hProv,
                                                                      softkey::csp::CryptHash hHash,
                                                                      softkey::csp::CryptKey hKey,
                                                                      std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPGenRandom(softkey::csp::CryptProv hProv, std::uint32_t dwLen,
                                                                 unsigned char* pbBuffer);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPSetHashParam(softkey::csp::CryptProv hProv,
                                                                    softkey::csp::CryptHash hHash,
                                                                    std::uint32_t dwParam,
                                                                    const unsigned char* pbData,
                                                                    std::uint32_t dwFlags);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPDuplicateKey(softkey::csp::CryptProv hUID,
                                                                    softkey::csp::CryptKey hKey,
                                                                    std::uint32_t* pdwReserved, std::uint32_t dwFlags,
                                                                    softkey::csp::CryptKey* phKey);
SOFTKEY_EXPORT softkey::csp::ProviderBool PJ_STDCALL CPDuplicateHash(softkey::csp::CryptProv hUID,
                                                                     softkey::csp::CryptHash hHash,
                                                                     std::uint32_t* pdwReserved, std::uint32_t dwFlags,
                                                                     softkey::csp::CryptHash* phHash);

}  // extern "C"
