/*
 * Carries texts between the key's GBK and the user's character set. Output goes through Shown,
 * which walks the bytes and escapes what Render cannot convert; input goes through Given, and
 * Typed is its reverse. Display follows globals.charset while typed text follows globals.input,
 * and the two can differ. The conversions themselves are done by the sys functions.
 */
#include "Text.h"

#include <cstdio>
#include <cstring>

#include "System.h"

namespace sealkey {

namespace {

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Four characters and the NUL fill the buffer exactly; c has to be unsigned, or a high byte would
// print more than two digits.
void Escape(unsigned char c, std::string& out) {
    char text[5];
    std::snprintf(text, sizeof(text), "\\x%02X", c);
    out += text;
}

// One two-byte GBK character in the terminal's set; false when it is not a GBK character (an
// unassigned code) or the terminal has no form for it.
bool Render(Charset charset, const std::string& pair, std::string& out) {
    std::string converted;
    switch (charset) {
        case Charset::Gbk:
            // The UTF-8 result is thrown away: converting is only the test that the pair is an
            // assigned character, and the GBK bytes go out unchanged.
            if (!sys::GbkToUtf8(pair, converted)) return false;
            out += pair;
            return true;
        case Charset::Utf8:
            if (!sys::GbkToUtf8(pair, converted)) return false;
            break;
        case Charset::Terminal:
            if (!sys::GbkToTerminal(pair, converted)) return false;
            break;
    }
    out += converted;
    return true;
}

}  // namespace

// Render appends to out only on success, so a failed pair leaves nothing behind and its first byte
// is escaped alone. FF 41 is shown as \xFF followed by A, and a lead byte at the very end is
// escaped too.
std::string Shown(const Globals& globals, const std::string& gbk) {
    std::string out;
    const std::size_t size = gbk.size();
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x80 && !IsControl(c)) {
            out.push_back(static_cast<char>(c));
        } else if (IsLead(c) && i + 1 < size && IsTrail(static_cast<unsigned char>(gbk[i + 1])) &&
                   Render(globals.charset, gbk.substr(i, 2), out)) {
            ++i;
        } else {
            // Alone, so a trail byte in the ASCII range after it is shown as the letter it is.
            Escape(c, out);
        }
    }
    return out;
}

// ASCII passes, control bytes included, so a caller that must refuse those also needs
// HasControlByte. 0x80 and 0xFF fail, being no lead bytes.
bool IsValidGbk(const std::string& gbk) {
    const std::size_t size = gbk.size();
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) continue;
        std::string converted;
        if (!IsLead(c) || i + 1 >= size || !IsTrail(static_cast<unsigned char>(gbk[i + 1])) ||
            !sys::GbkToUtf8(gbk.substr(i, 2), converted)) {
            return false;
        }
        ++i;
    }
    return true;
}

bool Given(const Globals& globals, const std::string& text, std::string& gbk) {
    switch (globals.input) {
        case Charset::Gbk:
            if (!IsValidGbk(text)) return false;
            gbk = text;
            return true;
        case Charset::Utf8: return sys::Utf8ToGbk(text, gbk);
        case Charset::Terminal: return sys::TerminalToGbk(text, gbk);
    }
    return false;
}

bool HasControlByte(const std::string& gbk) {
    for (char c : gbk) {
        if (IsControl(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// In the GBK case typed is filled even when the answer is false, so the result has to be checked
// before typed is used.
bool Typed(const Globals& globals, const std::string& gbk, std::string& typed) {
    switch (globals.input) {
        case Charset::Gbk: typed = gbk; return IsValidGbk(gbk);
        case Charset::Utf8: return sys::GbkToUtf8(gbk, typed);
        case Charset::Terminal: return sys::GbkToInput(gbk, typed);
    }
    return false;
}

std::string CharsetText(const Globals& globals) {
    switch (globals.input) {
        case Charset::Gbk: return "GBK";
        case Charset::Utf8: return "UTF-8";
        case Charset::Terminal: break;
    }
    return sys::InputCharsetName() + "; --charset utf8 or gbk names another";
}

// The width bounds the search, so a field filled to its last byte without a NUL is read whole and
// no further.
std::string FieldText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace sealkey
