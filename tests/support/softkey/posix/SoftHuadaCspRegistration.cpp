#include "support/CryptoRegistration.h"
#include "support/softkey/SoftHuadaCsp.h"

namespace pj::testing {

std::string UseSoftProvider(const std::string& folder, const char* name) {
    const std::string image = BuiltDriverPath(kSoftCsp);
    WriteProviderRegistration(folder, name, image, 1);
    UseProviderRegistrations(folder.c_str());
    return image;
}

}  // namespace pj::testing
