#include "tool/Der.h"

#include <cstdio>

namespace softkey::der {

namespace {

Bytes Length(std::size_t n) {
    if (n < 0x80) return {static_cast<std::uint8_t>(n)};
    Bytes digits;
    for (std::size_t v = n; v; v >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 0xFF));
    Bytes out{static_cast<std::uint8_t>(0x80 | digits.size())};
    out.insert(out.end(), digits.begin(), digits.end());
    return out;
}

Bytes Text(std::uint8_t tag, const std::string& text) { return Tlv(tag, Bytes(text.begin(), text.end())); }

}  // namespace

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    Bytes len = Length(content.size());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> items) {
    Bytes out;
    for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
    return out;
}

Bytes Sequence(std::initializer_list<Bytes> items) { return Tlv(0x30, Concat(items)); }
Bytes Set(std::initializer_list<Bytes> items) { return Tlv(0x31, Concat(items)); }

Bytes UnsignedInteger(const Bytes& value) {
    std::size_t start = 0;
    while (start + 1 < value.size() && value[start] == 0) ++start;
    Bytes content(value.begin() + static_cast<std::ptrdiff_t>(start), value.end());
    if (content.empty()) content.push_back(0);
    if (content[0] & 0x80) content.insert(content.begin(), 0);
    return Tlv(0x02, content);
}

Bytes SmallInteger(std::uint32_t value) {
    Bytes be;
    for (int shift = 24; shift >= 0; shift -= 8) be.push_back(static_cast<std::uint8_t>(value >> shift));
    return UnsignedInteger(be);
}

Bytes Boolean(bool value) { return Tlv(0x01, {static_cast<std::uint8_t>(value ? 0xFF : 0x00)}); }

Bytes Null() { return Tlv(0x05, {}); }

Bytes Oid(const std::string& dotted) {
    std::vector<std::uint64_t> arcs;
    std::uint64_t cur = 0;
    bool have = false;
    for (char c : dotted) {
        if (c == '.') {
            if (!have) return {};
            arcs.push_back(cur);
            cur = 0;
            have = false;
        } else if (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (cur > (UINT64_MAX - digit) / 10) return {};
            cur = cur * 10 + digit;
            have = true;
        } else {
            return {};
        }
    }
    if (!have) return {};
    arcs.push_back(cur);
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return {};
    // The first two arcs share one number: 2.x needs x + 80 to fit.
    if (arcs[1] > UINT64_MAX - 80) return {};
    Bytes content;
    auto base128 = [&content](std::uint64_t v) {
        Bytes digits{static_cast<std::uint8_t>(v & 0x7F)};
        for (v >>= 7; v; v >>= 7) digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        content.insert(content.end(), digits.begin(), digits.end());
    };
    base128(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i) base128(arcs[i]);
    return Tlv(0x06, content);
}

Bytes BitString(const Bytes& content) {
    Bytes inner{0};
    inner.insert(inner.end(), content.begin(), content.end());
    return Tlv(0x03, inner);
}

Bytes OctetString(const Bytes& content) { return Tlv(0x04, content); }
Bytes Utf8String(const std::string& text) { return Text(0x0C, text); }
Bytes PrintableString(const std::string& text) { return Text(0x13, text); }
Bytes Ia5String(const std::string& text) { return Text(0x16, text); }

// Civil date from days since 1970-01-01 (H. Hinnant's algorithm): portable, unlike gmtime_r.
static void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

Bytes Time(std::int64_t unixSeconds) {
    if (unixSeconds < kFirstTime || unixSeconds > kLastTime) return {};
    long long t = static_cast<long long>(unixSeconds);
    long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    long long secs = t - days * 86400;
    int year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    const int hh = static_cast<int>(secs / 3600), mm = static_cast<int>(secs / 60 % 60), ss = static_cast<int>(secs % 60);
    // Room for any int the formats could be given, though the range check above keeps them short.
    char buf[96];
    if (year >= 1950 && year < 2050) {
        std::snprintf(buf, sizeof buf, "%02d%02u%02u%02d%02d%02dZ", year % 100, month, day, hh, mm, ss);
        return Text(0x17, buf);
    }
    std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02dZ", year, month, day, hh, mm, ss);
    return Text(0x18, buf);
}

Bytes Explicit(unsigned n, const Bytes& content) {
    if (n > 30) return {};
    return Tlv(static_cast<std::uint8_t>(0xA0 | n), content);
}

bool IsUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        std::size_t extra;
        std::uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool IsPrintable(const std::string& text) {
    for (unsigned char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        std::string(" '()+,-./:=?").find(static_cast<char>(c)) != std::string::npos;
        if (!ok) return false;
    }
    return true;
}

bool IsIa5(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace softkey::der
