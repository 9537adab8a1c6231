#include "api/AcceptedPlatforms.h"

#include <cstring>

namespace pj::api {

std::string PlatformNameFromUnitId(const char* unitId, std::size_t fieldSize) {
    if (unitId == nullptr) return std::string();
    const std::size_t limit = fieldSize < kUnitIdLength ? fieldSize : kUnitIdLength;
    return std::string(unitId, strnlen(unitId, limit));
}

bool IsAcceptedPlatform(const std::string& platformName) {
    const AcceptedPlatformTable table = AcceptedPlatforms();
    for (std::size_t i = 0; i < table.count; ++i) {
        if (platformName == table.rows[i]) return true;
    }
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::string row = table.rows[i];
        if (row.size() > kUnitIdLength && row.find(platformName) != std::string::npos) return true;
    }
    return false;
}

}  // namespace pj::api
