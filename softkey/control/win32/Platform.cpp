#include <windows.h>

#include "control/Platform.h"

namespace softkey::control {

namespace {
void Anchor() {}
}  // namespace

std::string OwnModulePath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&Anchor), &self)) {
        return {};
    }
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    return std::string(path, n);
}

// The process environment itself rather than the C runtime's copy, so a variable set by the
// host with SetEnvironmentVariable is seen as well.
std::string ReadEnv(const char* name) {
    char small[512];
    DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    if (n == 0) return {};
    if (n < sizeof small) return std::string(small, n);
    std::string big(n, '\0');
    n = GetEnvironmentVariableA(name, big.data(), n);
    big.resize(n);
    return big;
}

}  // namespace softkey::control
