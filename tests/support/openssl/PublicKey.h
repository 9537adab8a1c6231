// OpenSSL public keys built from their raw parameters, for the native cross-checks of what the
// soft key signs. Header only: the Windows build has no OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace pj::testing {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A public key of the given type ("RSA", "SM2", ...) from the builder's parameters; takes the
// builder. Null when OpenSSL refuses them.
inline Pkey PublicKeyFromParams(const char* type, OSSL_PARAM_BLD* builder) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    return Pkey(key);
}

}  // namespace pj::testing
