// Natively a provider reports its error through errno, which the CryptoAPI layer reads right
// after a false answer.
#include <cerrno>

#include "csp/CspCall.h"

namespace softkey::csp {

void SetProviderError(std::uint32_t code) { errno = static_cast<int>(code); }

}  // namespace softkey::csp
