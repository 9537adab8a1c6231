#include "token/AcceptedPlatforms.h"

#include <cstring>

#include "token/GbkText.h"

namespace pj::token {

std::string PlatformNameFromUnitId(const char* unitId, std::size_t fieldSize) {
    if (unitId == nullptr) return std::string();
    const std::size_t limit = fieldSize < kUnitIdLength ? fieldSize : kUnitIdLength;
    return std::string(unitId, strnlen(unitId, limit));
}

std::size_t WholeGbkCharactersWithin(const std::string& text, std::size_t limit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t width = IsGbkLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
        // A lead byte ending the text is no whole character either.
        if (at + width > limit || at + width > text.size()) break;
        at += width;
    }
    return at;
}

bool IsAcceptedPlatform(const std::string& platformName) {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    for (std::size_t i = 0; i < table.count; ++i) {
        if (platformName == table.rows[i]) return true;
    }
    // A key issued to a long-name platform holds only what fits in its unit id: the row cut at
    // 40 bytes, or at the last whole character within them when the issuer kept text whole.
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::string row = table.rows[i];
        if (row.size() <= kUnitIdLength) continue;
        if (platformName == row.substr(0, kUnitIdLength)) return true;
        if (platformName == row.substr(0, WholeGbkCharactersWithin(row, kUnitIdLength))) return true;
    }
    return false;
}

std::size_t TestPlatformRowNumber() {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    for (std::size_t i = 0; i < table.count; ++i) {
        if (std::strcmp(table.rows[i], TestPlatform()) == 0) return i + 1;
    }
    return 0;
}

std::vector<std::size_t> LongRowNumbers() {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    std::vector<std::size_t> numbers;
    for (std::size_t i = 0; i < table.count; ++i) {
        if (std::strlen(table.rows[i]) > kUnitIdLength) numbers.push_back(i + 1);
    }
    return numbers;
}

}  // namespace pj::token
