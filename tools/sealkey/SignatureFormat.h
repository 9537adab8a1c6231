// The forms a signature is written in. An SM2 key gives r then s, each right-aligned in a field
// of the same width; other tools (OpenSSL among them) take the DER form, the SEQUENCE of the two
// INTEGERs. An RSA signature (PKCS#1 v1.5) has one form only and is written as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sealkey {

enum class SignatureForm { Rs, Der };

// "rs" or "der"; false for anything else.
bool ParseSignatureForm(const std::string& text, SignatureForm& out);

// r || s (an even, non-zero length) as the DER SEQUENCE { INTEGER r, INTEGER s }, each INTEGER
// in its shortest form (leading zero bytes dropped, one zero byte added before a high bit).
// False for an odd or empty input.
bool RsToDer(const std::vector<std::uint8_t>& rs, std::vector<std::uint8_t>& der);

}  // namespace sealkey
