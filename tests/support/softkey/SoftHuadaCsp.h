// The soft CryptoAPI provider (softkey/csp) in tests: made the provider CryptoAPI finds under the
// Huada key's provider name, with its control interface bound.
//
//   StoreBuilder store(FreshDir("store"));
//   store.FileKey(0, "HD0000000001", "123456");
//   store.FileKeyContainer(0, "SIGN");                       // 1024-bit key and certificate
//   ASSERT_FALSE(UseSoftProvider(FreshDir("providers")).empty());
//   SoftDriver csp(BuiltDriverPath(kSoftCsp));               // held, so its state lives on
//   csp.Reset();
//   csp.SetStore(store.root().c_str());
//   ... CryptAcquireContextA(&prov, nullptr, kHuadaProviderName, PROV_RSA_FULL, 0) ...
//   EXPECT_EQ(csp.OpenHandleCount(), 0u);                    // contexts, keys and hashes
//
// Natively the registration is a file in folder and PJ_CRYPTO_PROVIDERS names the folder. Under
// Windows it is the registry entry the Wine prefix made (tests/wine/prefix.sh), which is only
// read back. The provider stays loaded once a context was taken (it pins itself under Windows);
// a test holds it loaded from the start, as above, so its control state set before the first
// context is not lost.
#pragma once

#include <string>

#include "support/softkey/SoftKeyInstall.h"
#include "token/SessionContext.h"

namespace pj::testing {

// The image path registered for the provider name (the built soft provider natively), or empty
// when nothing is registered under it.
std::string UseSoftProvider(const std::string& folder, const char* name = pj::token::kHuadaProviderName);

}  // namespace pj::testing
