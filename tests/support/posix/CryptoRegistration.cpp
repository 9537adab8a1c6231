/*
 * Writes provider registrations as small text files and names their folder through an environment
 * variable.
 */
#include "support/CryptoRegistration.h"

#include <filesystem>
#include <fstream>

#include "support/Environment.h"

namespace pj::testing {

std::string WriteProviderRegistration(const std::string& folder, const std::string& name,
                                      const std::string& imagePath, std::uint32_t type) {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    // Truncates, so registering the same name again replaces the earlier entry.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << "Image Path=" << imagePath << "\nType=" << type << "\n";
    return path;
}

// The variable stays set until a later call passes null.
void UseProviderRegistrations(const char* folder) { SetEnvironment("PJ_CRYPTO_PROVIDERS", folder); }

}  // namespace pj::testing
