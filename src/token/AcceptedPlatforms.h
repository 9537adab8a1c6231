// The issuing platforms whose keys the library serves. A key records its platform in the unit id
// of its key information file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pj::token {

// A key's platform name: the unit id up to its first NUL, at most 40 bytes.
std::string PlatformNameFromUnitId(const char* unitId, std::size_t fieldSize);

// Equal to a row of the accepted list, or, for a row too long for a unit id, equal to what a
// unit id can hold of it: the row cut at 40 bytes or at its last whole GBK character within them.
bool IsAcceptedPlatform(const std::string& platformName);

// The length of the longest prefix of a GBK text that ends on a character boundary and has at
// most limit bytes.
std::size_t WholeGbkCharactersWithin(const std::string& text, std::size_t limit);

// The deployment's list, in comparison order; GBK texts.
struct AcceptedPlatformTable {
    const char* const* rows;
    std::size_t count;
};
AcceptedPlatformTable AcceptedPlatforms();

// Rows longer than a unit id holds.
constexpr std::size_t kUnitIdLength = 40;

// Rows by what they are for, numbered from 1 in table order as 'sealkey platforms' lists them.
// The platform that test and demonstration keys are issued for (a row of the deployment's list).
const char* TestPlatform();
// Its row number; 0 when the list lacks it.
std::size_t TestPlatformRowNumber();
// The rows longer than a unit id holds, in table order.
std::vector<std::size_t> LongRowNumbers();

}  // namespace pj::token
