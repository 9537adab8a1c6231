/*
 * Decodes the 220-byte seal record into a SealRecord and formats its sizes. ParseSealRecord checks
 * size and fixed fields before it writes to out, so a refused record leaves out as it was.
 */
#include "SealRecord.h"

#include <cstdio>
#include <cstring>

namespace sealkey {

namespace {

// Reads four bytes, lowest first, on any host: DC 00 00 00 gives 220. The shifts are done unsigned
// so that a set top bit does not overflow.
std::int32_t Int32At(const unsigned char* data, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | data[offset + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(value);
}

std::string TextAt(const unsigned char* data, std::size_t offset, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(data + offset);
    return std::string(text, strnlen(text, width));
}

}  // namespace

bool ParseSealRecord(const unsigned char* data, std::size_t size, SealRecord& out, std::string& error) {
    if (data == nullptr || size != kSealRecordSize) {
        error = "the seal record has " + std::to_string(size) + " bytes, not 220";
        return false;
    }
    if (Int32At(data, 0) != 1 || Int32At(data, 4) != static_cast<std::int32_t>(kSealRecordSize) ||
        Int32At(data, 72) != 2 || data[216] != 'Y') {
        error = "the seal record's fixed fields are not 1, 220, 2 and 'Y'";
        return false;
    }
    // The numbers are taken as they stand, negative ones included, so a caller must check their
    // range before using them as sizes.
    out.pictureLength = Int32At(data, 76);
    out.widthHundredthsMm = Int32At(data, 80);
    out.heightHundredthsMm = Int32At(data, 84);
    out.name = TextAt(data, 88, 64);
    out.holder = TextAt(data, 152, 64);
    return true;
}

std::string Millimetres(std::int32_t hundredths) {
    // Widened first so that the lowest 32-bit value can be negated: it prints as "-21474836.48".
    // The sign is printed apart because -5 / 100 is 0 and would lose it.
    const long long value = hundredths;
    const long long magnitude = value < 0 ? -value : value;
    char text[32];
    std::snprintf(text, sizeof(text), "%s%lld.%02lld", value < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return text;
}

}  // namespace sealkey
