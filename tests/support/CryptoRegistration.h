// Provider registrations of the native CryptoAPI layer, made by tests in their scratch folders.
// Under Wine the providers are registered in the prefix's registry instead (tests/wine/prefix.sh).
#pragma once

#include <cstdint>
#include <string>

namespace pj::testing {

// Writes folder/<name> with the module path and type, as the layer reads it ("Image Path=...",
// "Type=..."); the folder is created when missing. Returns the file's path.
std::string WriteProviderRegistration(const std::string& folder, const std::string& name,
                                      const std::string& imagePath, std::uint32_t type = 1);

// Points PJ_CRYPTO_PROVIDERS at the folder (null: unsets it).
void UseProviderRegistrations(const char* folder);

}  // namespace pj::testing
