/*
 * Converts bytes to and from hex text, zeroes memory and fits big-endian numbers to a fixed width.
 * On failure FromHex leaves out empty, while FitBigEndian leaves it as it was.
 */
#include "crypto/Bytes.h"

namespace softkey {

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0x3A gives "3a".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHex(std::string_view text, Bytes& out) {
    out.clear();
    if (text.size() % 2 != 0) return false;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        // HexValue answers -1 for a bad character, so this test has to come before the shift.
        if (hi < 0 || lo < 0) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

void Wipe(void* data, std::size_t size) {
    // Writes through a volatile pointer count as observable, so they stay even if the buffer is
    // freed right after.
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    while (size--) *p++ = 0;
}

// out must not be value itself, because assign overwrites it before value is copied. 00 12 34
// becomes 00 00 12 34 at width 4 and 12 34 at width 2, and fails at width 1.
bool FitBigEndian(const Bytes& value, std::size_t width, Bytes& out) {
    std::size_t start = 0;
    while (start < value.size() && value[start] == 0) ++start;
    std::size_t significant = value.size() - start;
    if (significant > width) return false;
    out.assign(width - significant, 0);
    out.insert(out.end(), value.begin() + static_cast<std::ptrdiff_t>(start), value.end());
    return true;
}

}  // namespace softkey
