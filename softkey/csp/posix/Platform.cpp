// The provider's system side natively. It reports its error through errno, which the CryptoAPI
// layer reads right after a false answer; it is linked -z nodelete, so it stays loaded anyway.
#include <cerrno>

#include "csp/CspCall.h"

namespace softkey::csp {

void SetProviderError(std::uint32_t code) { errno = static_cast<int>(code); }

void KeepProviderLoaded() {}

}  // namespace softkey::csp
