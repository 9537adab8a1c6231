// The CryptoAPI calls the library makes, with CryptoAPI's own argument lists, names, constants and
// error codes. The Windows backend is advapi32 itself; the POSIX backend is a small layer of our
// own with the same architecture: named providers are shared libraries with the provider entry
// points of CryptoProvider.h, registered by name (see posix/CryptoProviders.h), and the default
// provider of PROV_RSA_FULL is built in.
//
// Every call returns true on success; on failure it returns false and CryptLastError() tells why
// (the thread's last error, as GetLastError does on Windows).
//
// The constants carry the Windows names, which the Windows headers define as macros: a file that
// includes both must include this header first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pj::platform::cryptoapi {

// Handles are pointer-sized, 0 for none. The POSIX layer never hands out the same value twice,
// so a released context or a destroyed key or hash is refused rather than reused.
using CryptProv = std::uintptr_t;
using CryptKey = std::uintptr_t;
using CryptHash = std::uintptr_t;
using AlgId = std::uint32_t;

// ---- provider types and context flags ----------------------------------------------------------
inline constexpr std::uint32_t PROV_RSA_FULL = 1;
inline constexpr std::uint32_t CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr std::uint32_t CRYPT_NEWKEYSET = 0x00000008u;
inline constexpr std::uint32_t CRYPT_DELETEKEYSET = 0x00000010u;
inline constexpr std::uint32_t CRYPT_SILENT = 0x00000040u;

// ---- provider parameters -------------------------------------------------------------------------
inline constexpr std::uint32_t PP_ENUMCONTAINERS = 2;
inline constexpr std::uint32_t PP_NAME = 4;
inline constexpr std::uint32_t PP_CONTAINER = 6;
inline constexpr std::uint32_t PP_PROVTYPE = 16;
inline constexpr std::uint32_t PP_SIGNATURE_PIN = 0x21;
inline constexpr std::uint32_t CRYPT_FIRST = 1;
inline constexpr std::uint32_t CRYPT_NEXT = 2;

// ---- keys ----------------------------------------------------------------------------------------
inline constexpr std::uint32_t AT_KEYEXCHANGE = 1;
inline constexpr std::uint32_t AT_SIGNATURE = 2;
inline constexpr std::uint32_t KP_ALGID = 7;
inline constexpr std::uint32_t KP_KEYLEN = 9;
inline constexpr std::uint32_t KP_CERTIFICATE = 26;
inline constexpr std::uint32_t PUBLICKEYBLOB = 6;
inline constexpr std::uint32_t CUR_BLOB_VERSION = 2;

// ---- algorithms ----------------------------------------------------------------------------------
inline constexpr AlgId CALG_MD5 = 0x8003;
inline constexpr AlgId CALG_SHA1 = 0x8004;
inline constexpr AlgId CALG_RSA_SIGN = 0x2400;
inline constexpr AlgId CALG_RSA_KEYX = 0xA400;

// ---- hashes --------------------------------------------------------------------------------------
inline constexpr std::uint32_t HP_ALGID = 1;
inline constexpr std::uint32_t HP_HASHVAL = 2;
inline constexpr std::uint32_t HP_HASHSIZE = 4;

// ---- signatures ----------------------------------------------------------------------------------
inline constexpr std::uint32_t CRYPT_NOHASHOID = 0x00000001u;

// ---- error codes (the thread's last error) -------------------------------------------------------
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t NTE_BAD_UID = 0x80090001u;
inline constexpr std::uint32_t NTE_BAD_HASH = 0x80090002u;
inline constexpr std::uint32_t NTE_BAD_KEY = 0x80090003u;
inline constexpr std::uint32_t NTE_BAD_LEN = 0x80090004u;
inline constexpr std::uint32_t NTE_BAD_DATA = 0x80090005u;
inline constexpr std::uint32_t NTE_BAD_SIGNATURE = 0x80090006u;
inline constexpr std::uint32_t NTE_BAD_VER = 0x80090007u;
inline constexpr std::uint32_t NTE_BAD_ALGID = 0x80090008u;
inline constexpr std::uint32_t NTE_BAD_FLAGS = 0x80090009u;
inline constexpr std::uint32_t NTE_BAD_TYPE = 0x8009000Au;
inline constexpr std::uint32_t NTE_BAD_KEY_STATE = 0x8009000Bu;
inline constexpr std::uint32_t NTE_BAD_HASH_STATE = 0x8009000Cu;
inline constexpr std::uint32_t NTE_NO_KEY = 0x8009000Du;
inline constexpr std::uint32_t NTE_NO_MEMORY = 0x8009000Eu;
inline constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016u;
inline constexpr std::uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr std::uint32_t NTE_PROV_TYPE_ENTRY_BAD = 0x80090018u;
inline constexpr std::uint32_t NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr std::uint32_t NTE_PROV_TYPE_NO_MATCH = 0x8009001Bu;
inline constexpr std::uint32_t NTE_PROVIDER_DLL_FAIL = 0x8009001Du;
inline constexpr std::uint32_t NTE_FAIL = 0x80090020u;

// ---- the calls -----------------------------------------------------------------------------------
// A null provider name means the system's default provider of the type. The container name may
// be null (the provider's default, or none with CRYPT_VERIFYCONTEXT).
bool CryptAcquireContextA(CryptProv* prov, const char* container, const char* provider, std::uint32_t provType,
                          std::uint32_t flags);
bool CryptReleaseContext(CryptProv prov, std::uint32_t flags);

// Variable-length results: a null data pointer asks the size, stored through length; a short
// buffer fails with ERROR_MORE_DATA and the size needed in length.
bool CryptGetProvParam(CryptProv prov, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                       std::uint32_t flags);
bool CryptSetProvParam(CryptProv prov, std::uint32_t param, const unsigned char* data, std::uint32_t flags);

bool CryptGetUserKey(CryptProv prov, std::uint32_t keySpec, CryptKey* key);
bool CryptGetKeyParam(CryptKey key, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                      std::uint32_t flags);
bool CryptExportKey(CryptKey key, CryptKey exportKey, std::uint32_t blobType, std::uint32_t flags,
                    unsigned char* data, std::uint32_t* length);
bool CryptImportKey(CryptProv prov, const unsigned char* data, std::uint32_t length, CryptKey importKey,
                    std::uint32_t flags, CryptKey* key);
bool CryptDestroyKey(CryptKey key);

bool CryptCreateHash(CryptProv prov, AlgId algorithm, CryptKey key, std::uint32_t flags, CryptHash* hash);
bool CryptHashData(CryptHash hash, const unsigned char* data, std::uint32_t length, std::uint32_t flags);
bool CryptGetHashParam(CryptHash hash, std::uint32_t param, unsigned char* data, std::uint32_t* length,
                       std::uint32_t flags);
bool CryptDestroyHash(CryptHash hash);

// Signatures are in CryptoAPI's byte order: little-endian, least significant byte first.
bool CryptSignHashA(CryptHash hash, std::uint32_t keySpec, const char* description, std::uint32_t flags,
                    unsigned char* signature, std::uint32_t* length);
bool CryptVerifySignatureA(CryptHash hash, const unsigned char* signature, std::uint32_t length, CryptKey publicKey,
                           const char* description, std::uint32_t flags);

// The error of the calling thread's last failed call (GetLastError on Windows).
std::uint32_t CryptLastError();

}  // namespace pj::platform::cryptoapi
