#include "Json.h"

#include <cstdio>

#include "System.h"

namespace sealkey::json {

namespace {

void Hex(std::string& out, unsigned char byte, const char* prefix) {
    char text[8];
    std::snprintf(text, sizeof(text), "%s%02X", prefix, byte);
    out += text;
}

// GBK bytes as UTF-8, a character at a time where the whole does not convert; bytes outside
// any GBK character become the text "\xNN" (escaped again when quoted).
std::string GbkAsUtf8(const std::string& gbk) {
    std::string utf8;
    if (sys::GbkToUtf8(gbk, utf8)) return utf8;
    utf8.clear();
    for (std::size_t i = 0; i < gbk.size();) {
        const auto lead = static_cast<unsigned char>(gbk[i]);
        if (lead < 0x80) {
            utf8 += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::string one;
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < gbk.size()) {
            const auto trail = static_cast<unsigned char>(gbk[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F && sys::GbkToUtf8(gbk.substr(i, 2), one)) {
                utf8 += one;
                i += 2;
                continue;
            }
        }
        Hex(utf8, lead, "\\x");
        ++i;
    }
    return utf8;
}

}  // namespace

std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    Hex(out, byte, "\\u00");
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string QuoteGbk(const std::string& gbk) { return Quote(GbkAsUtf8(gbk)); }

Writer& Writer::Raw(const std::string& name, const std::string& value) {
    if (!body_.empty()) body_ += ",";
    if (open_ == '{') body_ += Quote(name) + ":";
    body_ += value;
    return *this;
}

void Print(const Writer& object) {
    const std::string text = object.Finish();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace sealkey::json
