// GBK to UTF-8 through iconv.
#include <iconv.h>

#include <string>

#include "Module.h"

namespace pj::pkcs11 {

// Converts in rounds of up to 256 output bytes, with iconv moving the input on. Without a GBK
// converter, ASCII is kept and every other byte becomes '?'.
std::string Utf8FromGbk(const char* text, std::size_t length) {
    std::string out;
    iconv_t conversion = iconv_open("UTF-8", "GBK");
    if (conversion == reinterpret_cast<iconv_t>(-1)) {
        for (std::size_t i = 0; i < length; ++i) out += static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?';
        return out;
    }
    char* in = const_cast<char*>(text);
    std::size_t inLeft = length;
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof(buffer);
        const std::size_t done = iconv(conversion, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // An error after some output just starts another round; only a round that wrote nothing
        // skips a byte. For 41 FF, the first round gives "A", the second nothing, so FF becomes
        // '?'.
        if (done == static_cast<std::size_t>(-1) && outLeft == sizeof(buffer) - static_cast<std::size_t>(outPtr - buffer) &&
            inLeft > 0 && outPtr == buffer) {
            // A byte that starts no GBK character: shown as '?', and the rest converted.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(conversion);
    return out;
}

}  // namespace pj::pkcs11
