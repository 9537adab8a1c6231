// Digests on POSIX, through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "platform/Platform.h"

namespace pj::platform {

// Computes the MD5 of one buffer in a single pass, freeing the OpenSSL context on each path.
// Returns 0, or 1 with the stage in failedStep if given: 3 for setup, 4 for the update, 5 for
// finalising.
unsigned long Md5Digest(const void* data, std::size_t length, unsigned char digest[16], int* failedStep) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
        // Freeing null is a no-op, so this branch serves a failed allocation too.
        EVP_MD_CTX_free(context);
        if (failedStep != nullptr) *failedStep = 3;
        return 1;
    }
    unsigned int size = 0;
    const bool ok = EVP_DigestUpdate(context, data, length) == 1;
    const bool done = ok && EVP_DigestFinal_ex(context, digest, &size) == 1 && size == 16;
    EVP_MD_CTX_free(context);
    if (!done) {
        if (failedStep != nullptr) *failedStep = ok ? 5 : 4;
        return 1;
    }
    return 0;
}

}  // namespace pj::platform
