/*
 * Asks the system through dladdr and getenv; a failed lookup of either kind becomes an empty
 * string.
 */
#include <dlfcn.h>

#include <cstdlib>

#include "control/Platform.h"

namespace softkey::control {

namespace {
// Its address lies in this module, so dladdr names the file that holds this code.
void Anchor() {}
}  // namespace

std::string OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

std::string ReadEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace softkey::control
