#include "Json.h"

#include <cstdio>

#include "Cli.h"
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

// The length of the well-formed UTF-8 character at text[i] (no overlong forms, no surrogates,
// nothing past U+10FFFF); 0 when there is none.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // A byte outside any UTF-8 character (a path in another code page) stays readable
            // and keeps the output valid JSON.
            const std::size_t length = Utf8Length(utf8, i);
            if (length == 0) {
                Hex(out, byte, "\\\\x");
                ++i;
            } else {
                out.append(utf8, i, length);
                i += length;
            }
            continue;
        }
        ++i;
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
    // The command's one object is out: a failure it reports afterwards (a seal checked and found
    // invalid) is told by the exit code and standard error, not by a second object.
    ReportErrorsAsJson(false);
    const std::string text = object.Finish();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

namespace {

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool IsDate(const std::string& text) {
    return text.size() >= 10 && Digits(text, 0, 4) && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
           Digits(text, 8, 2);
}

bool IsClock(const std::string& text, std::size_t at) {
    return Digits(text, at, 2) && at + 8 <= text.size() && text[at + 2] == ':' && Digits(text, at + 3, 2) &&
           text[at + 5] == ':' && Digits(text, at + 6, 2);
}

}  // namespace

bool IsoTime(const std::string& text, std::string& iso) {
    if (!IsDate(text)) return false;
    if (text.size() == 10) {
        iso = text;
        return true;
    }
    if ((text[10] != ' ' && text[10] != 'T') || !IsClock(text, 11)) return false;
    const std::string rest = text.substr(19);
    if (!rest.empty() && rest != " UTC" && rest != "Z") return false;
    iso = text.substr(0, 10) + "T" + text.substr(11, 8) + (rest.empty() ? "" : "Z");
    return true;
}

Writer& Writer::Time(const std::string& name, const std::string& text) {
    if (text.empty()) return Null(name);
    std::string iso;
    if (IsoTime(text, iso)) return Raw(name, Quote(iso));
    return Raw(name, QuoteGbk(text));
}

std::string ErrorObject(const std::string& message, int code) {
    return Writer::Object().Text("error", message).Number("exit_code", code).Finish();
}

}  // namespace sealkey::json
