// MD5 through CryptoAPI's default provider, on both builds: advapi32 on Windows, the built-in
// default provider of the POSIX layer elsewhere.
#include "platform/cryptoapi/CryptoApi.h"
#include "platform/Platform.h"

namespace pj::platform {

unsigned long Md5Digest(const void* data, std::size_t length, unsigned char digest[16], int* failedStep) {
    using namespace cryptoapi;
    auto failAt = [failedStep](int step) {
        if (failedStep != nullptr) *failedStep = step;
        const std::uint32_t error = CryptLastError();
        return static_cast<unsigned long>(error != 0 ? error : NTE_FAIL);
    };
    if (length > 0xFFFFFFFFu) {
        if (failedStep != nullptr) *failedStep = 4;
        return NTE_BAD_LEN;
    }
    CryptProv provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return failAt(2);
    CryptHash hash = 0;
    if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        const unsigned long error = failAt(3);
        CryptReleaseContext(provider, 0);
        return error;
    }
    unsigned long result = 0;
    if (!CryptHashData(hash, static_cast<const unsigned char*>(data), static_cast<std::uint32_t>(length), 0)) {
        result = failAt(4);
    } else {
        std::uint32_t size = 0;
        std::uint32_t sizeLength = sizeof(size);
        std::uint32_t valueLength = 16;
        if (!CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<unsigned char*>(&size), &sizeLength, 0) ||
            size != 16 || !CryptGetHashParam(hash, HP_HASHVAL, digest, &valueLength, 0)) {
            result = failAt(5);
        }
    }
    CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return result;
}

}  // namespace pj::platform
