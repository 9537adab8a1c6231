// PEM and base64 are the same text on every build, so they are written here rather than by a
// crypto library.
#include "Crypto.h"

namespace sealkey {

std::string ToPem(const ByteVector& der) { return ToPem(der, "CERTIFICATE"); }

std::string Base64(const ByteVector& der) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    base64.reserve((der.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < der.size(); i += 3) {
        const std::uint32_t b0 = der[i];
        const std::uint32_t b1 = i + 1 < der.size() ? der[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < der.size() ? der[i + 2] : 0;
        const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        base64.push_back(kAlphabet[(triple >> 18) & 63]);
        base64.push_back(kAlphabet[(triple >> 12) & 63]);
        base64.push_back(i + 1 < der.size() ? kAlphabet[(triple >> 6) & 63] : '=');
        base64.push_back(i + 2 < der.size() ? kAlphabet[triple & 63] : '=');
    }
    return base64;
}

std::string ToPem(const ByteVector& der, const char* label) {
    const std::string base64 = Base64(der);
    std::string pem = std::string("-----BEGIN ") + label + "-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
    pem += std::string("-----END ") + label + "-----\n";
    return pem;
}

// Without a default, a value outside the enum also reaches "unknown".
const char* KeyKindText(KeyKind kind) {
    switch (kind) {
        case KeyKind::Rsa: return "RSA";
        case KeyKind::Sm2: return "SM2";
        case KeyKind::Unknown: break;
    }
    return "unknown";
}

}  // namespace sealkey
