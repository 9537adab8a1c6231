// The provider's system side on Windows.
#include "csp/CspCall.h"  // first: wincrypt.h would define the CryptoAPI names as macros

#include <windows.h>

namespace softkey::csp {

void SetProviderError(std::uint32_t code) { SetLastError(code); }

// advapi32 loads the provider at each CryptAcquireContext and frees it at the last release, so
// a caller taking contexts one after another loads and unloads it every time. The statically
// linked runtime and libgcrypt take resources at every load that no unload gives back (thread
// local storage slots among them: a few hundred cycles use them all up), so the provider pins
// itself at its first context and is loaded once per process, as -z nodelete does natively. Its
// state (store override, call log, failures, counts) then lives as long as the process.
void KeepProviderLoaded() {
    static bool pinned = false;
    if (pinned) return;
    HMODULE self = nullptr;
    pinned = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                reinterpret_cast<LPCSTR>(&KeepProviderLoaded), &self) != FALSE;
}

}  // namespace softkey::csp
