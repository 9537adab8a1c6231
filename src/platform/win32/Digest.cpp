// Digests on Windows, through CryptoAPI with the default provider.
#include <windows.h>
#include <wincrypt.h>

#include "platform/Platform.h"

namespace pj::platform {

// Returns 0 on success and a nonzero error code otherwise. failedStep may be null and is written
// only on failure: 2 for opening the provider, 3 for creating the hash, 4 for feeding it, 5 for
// reading the result.
unsigned long Md5Digest(const void* data, std::size_t length, unsigned char digest[16], int* failedStep) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        if (failedStep != nullptr) *failedStep = 2;
        return GetLastError();
    }
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        // Saved before the release call, which could overwrite the thread's last error.
        const DWORD error = GetLastError();
        CryptReleaseContext(provider, 0);
        if (failedStep != nullptr) *failedStep = 3;
        return error;
    }
    unsigned long result = 0;
    if (!CryptHashData(hash, static_cast<const BYTE*>(data), static_cast<DWORD>(length), 0)) {
        result = GetLastError();
        if (failedStep != nullptr) *failedStep = 4;
    } else {
        DWORD size = 0;
        DWORD sizeLength = sizeof(size);
        DWORD valueLength = 16;
        if (!CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeLength, 0) || size != 16 ||
            !CryptGetHashParam(hash, HP_HASHVAL, digest, &valueLength, 0)) {
            // A size other than 16 need not set an error, so 1 stands in for a last error of 0.
            result = GetLastError() != 0 ? GetLastError() : 1;
            if (failedStep != nullptr) *failedStep = 5;
        }
    }
    CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return result;
}

}  // namespace pj::platform
