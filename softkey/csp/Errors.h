// The errors the provider answers with, beside the CryptoAPI ones of platform/cryptoapi/CryptoApi.h: the
// smart-card codes a key's provider reports for its PIN and its card.
#pragma once

#include <cstdint>

#include "platform/cryptoapi/CryptoApi.h"

namespace softkey::csp {

inline constexpr std::uint32_t SCARD_E_NO_SMARTCARD = 0x8010000Cu;         // no Huada key in the store
inline constexpr std::uint32_t SCARD_E_INVALID_CHV = 0x8010002Au;          // empty or over-long PIN
inline constexpr std::uint32_t SCARD_E_NO_SUCH_CERTIFICATE = 0x8010002Cu;  // a key without certificate
inline constexpr std::uint32_t SCARD_W_REMOVED_CARD = 0x80100069u;         // the key left the store
inline constexpr std::uint32_t SCARD_W_WRONG_CHV = 0x8010006Bu;            // wrong PIN, a try spent
inline constexpr std::uint32_t SCARD_W_CHV_BLOCKED = 0x8010006Cu;          // no tries left
inline constexpr std::uint32_t SCARD_W_CARD_NOT_AUTHENTICATED = 0x8010006Fu;  // signing without a PIN

}  // namespace softkey::csp
