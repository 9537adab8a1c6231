// The issuing platforms whose keys the library serves. A key records its platform in the unit id
// of its key information file.
#pragma once

#include <cstddef>
#include <string>

namespace pj::api {

// A key's platform name: the unit id up to its first NUL, at most 40 bytes.
std::string PlatformNameFromUnitId(const char* unitId, std::size_t fieldSize);

// Equal to a row of the accepted list, or contained in one of the rows too long for a unit id
// (those can never be equal to a name cut at 40 bytes, so any part of them is accepted).
bool IsAcceptedPlatform(const std::string& platformName);

// The deployment's list, in comparison order; GBK texts.
struct AcceptedPlatformTable {
    const char* const* rows;
    std::size_t count;
};
AcceptedPlatformTable AcceptedPlatforms();

// Rows longer than a unit id holds.
constexpr std::size_t kUnitIdLength = 40;

}  // namespace pj::api
