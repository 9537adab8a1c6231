#include "csp/CspCall.h"  // first: wincrypt.h would define the CryptoAPI names as macros

#include <windows.h>

namespace softkey::csp {

void SetProviderError(std::uint32_t code) { SetLastError(code); }

}  // namespace softkey::csp
