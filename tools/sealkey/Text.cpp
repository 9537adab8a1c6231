/*
 * Passes texts between key and terminal, converting between GBK and UTF-8 only under
 * Charset::Utf8.
 */
#include "Text.h"

#include <cstring>

#include "System.h"

namespace sealkey {

std::string Shown(const Globals& globals, const std::string& gbk) {
    if (globals.charset != Charset::Utf8) return gbk;
    std::string utf8;
    return sys::GbkToUtf8(gbk, utf8) ? utf8 : gbk;
}

// Unlike Shown, this does not fall back to the raw bytes, so callers must check the result.
bool Given(const Globals& globals, const std::string& text, std::string& gbk) {
    if (globals.charset != Charset::Utf8) {
        gbk = text;
        return true;
    }
    return sys::Utf8ToGbk(text, gbk);
}

std::string FieldText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace sealkey
