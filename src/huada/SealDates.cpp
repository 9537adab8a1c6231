/*
 * Turns stored seal dates and the local clock into texts that can be ordered byte by byte. Stored
 * dates go through NormaliseSealDate first, while LocalTimeText pads month and day itself.
 * CompareDates then looks at the date part only, so times of day don't count.
 */
#include "huada/SealDates.h"

#include <cstdio>
#include <cstring>

namespace pj::huada {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits starting at at; its length.
std::size_t DigitsAt(const std::string& text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && IsDigit(text[at + n])) ++n;
    return n;
}

}  // namespace

std::string NormaliseSealDate(const char* text, std::size_t width) {
    if (text == nullptr) return std::string();
    std::string date(text, strnlen(text, width));

    const std::size_t yearDigits = DigitsAt(date, 0);
    if (yearDigits == 0 || yearDigits >= date.size() || date[yearDigits] != '-') return date;
    const std::size_t monthAt = yearDigits + 1;
    const std::size_t monthDigits = DigitsAt(date, monthAt);
    if (monthDigits < 1 || monthDigits > 2 || monthAt + monthDigits >= date.size() ||
        date[monthAt + monthDigits] != '-') {
        return date;
    }
    const std::size_t dayAt = monthAt + monthDigits + 1;
    const std::size_t dayDigits = DigitsAt(date, dayAt);
    if (dayDigits < 1 || dayDigits > 2) return date;

    // For "2026-1-5", monthAt is 5: "2026-" is taken, then "0", "1-", "0" and "5". The day's
    // append also carries along whatever follows it.
    std::string result = date.substr(0, monthAt);
    if (monthDigits == 1) result += '0';
    result.append(date, monthAt, monthDigits + 1);
    if (dayDigits == 1) result += '0';
    result.append(date, dayAt, std::string::npos);
    // Padding can outgrow the field: "2026-1-5 1" in a width of 10 becomes twelve characters and
    // is cut to "2026-01-05".
    if (result.size() > width) result.resize(width);
    return result;
}

std::string LocalTimeText(const platform::LocalTime& time) {
    char text[64] = {};
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

int CompareDates(const std::string& left, const std::string& right) {
    return std::strncmp(left.c_str(), right.c_str(), kComparedDateLength);
}

}  // namespace pj::huada
