// GBK (code page 936) to UTF-8 through the system's conversions.
#include <windows.h>

#include <string>

#include "Module.h"

namespace pj::pkcs11 {

std::string Utf8FromGbk(const char* text, std::size_t length) {
    if (length == 0) return std::string();
    const int size = static_cast<int>(length);
    // Bytes that are no GBK character become the default character of the conversion.
    const int wide = MultiByteToWideChar(936, 0, text, size, nullptr, 0);
    if (wide <= 0) return std::string(length, '?');
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(936, 0, text, size, &utf16[0], wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string(length, '?');
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace pj::pkcs11
