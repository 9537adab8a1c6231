#include <windows.h>

#include "support/softkey/SoftHuadaCsp.h"

namespace pj::testing {

std::string UseSoftProvider(const std::string&, const char* name) {
    const std::string key = std::string("Software\\Microsoft\\Cryptography\\Defaults\\Provider\\") + name;
    char image[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    DWORD type = 0;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "Image Path", RRF_RT_REG_SZ, &type, image, &size) !=
        ERROR_SUCCESS) {
        return std::string();
    }
    DWORD providerType = 0;
    size = sizeof(providerType);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "Type", RRF_RT_REG_DWORD, &type, &providerType, &size) !=
            ERROR_SUCCESS ||
        providerType != 1) {
        return std::string();
    }
    return image;
}

}  // namespace pj::testing
