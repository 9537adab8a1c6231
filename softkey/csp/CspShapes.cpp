// The compile-time check that every entry of the provider has exactly the shape of the provider
// interface (platform/cryptoapi/CryptoProvider.h).
#include <type_traits>

#include "csp/Exports.h"

#define SOFTKEY_SAME_SHAPE(name)                                                                \
    static_assert(std::is_same_v<decltype(&::name), pj::platform::cryptoapi::name##Fn>, #name \
                  " differs from its shape in the provider interface")
SOFTKEY_SAME_SHAPE(CPAcquireContext);
SOFTKEY_SAME_SHAPE(CPReleaseContext);
SOFTKEY_SAME_SHAPE(CPGetProvParam);
SOFTKEY_SAME_SHAPE(CPSetProvParam);
SOFTKEY_SAME_SHAPE(CPGetUserKey);
SOFTKEY_SAME_SHAPE(CPGetKeyParam);
SOFTKEY_SAME_SHAPE(CPExportKey);
SOFTKEY_SAME_SHAPE(CPImportKey);
SOFTKEY_SAME_SHAPE(CPDestroyKey);
SOFTKEY_SAME_SHAPE(CPCreateHash);
SOFTKEY_SAME_SHAPE(CPHashData);
SOFTKEY_SAME_SHAPE(CPGetHashParam);
SOFTKEY_SAME_SHAPE(CPDestroyHash);
SOFTKEY_SAME_SHAPE(CPSignHash);
SOFTKEY_SAME_SHAPE(CPVerifySignature);
SOFTKEY_SAME_SHAPE(CPGenKey);
SOFTKEY_SAME_SHAPE(CPDeriveKey);
SOFTKEY_SAME_SHAPE(CPSetKeyParam);
SOFTKEY_SAME_SHAPE(CPEncrypt);
SOFTKEY_SAME_SHAPE(CPDecrypt);
SOFTKEY_SAME_SHAPE(CPHashSessionKey);
SOFTKEY_SAME_SHAPE(CPGenRandom);
SOFTKEY_SAME_SHAPE(CPSetHashParam);
SOFTKEY_SAME_SHAPE(CPDuplicateKey);
SOFTKEY_SAME_SHAPE(CPDuplicateHash);
