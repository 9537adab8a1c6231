// GBK to UTF-8 through the system's code page 936.
#include <windows.h>

#include <string>

#include "Module.h"

namespace pj::pkcs11 {

std::string Utf8FromGbk(const char* text, std::size_t length) {
    std::string out;
    if (length == 0) return out;
    const int inLength = static_cast<int>(length);
    const int wide = MultiByteToWideChar(936, 0, text, inLength, nullptr, 0);
    if (wide <= 0) {
        for (std::size_t i = 0; i < length; ++i) out += static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?';
        return out;
    }
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(936, 0, text, inLength, &utf16[0], wide);
    // A byte that starts no GBK character comes out as the replacement character: shown as '?'.
    for (wchar_t& c : utf16) {
        if (c == 0xFFFD) c = L'?';
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return out;
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace pj::pkcs11
