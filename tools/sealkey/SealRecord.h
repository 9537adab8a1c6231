// The 220-byte seal information record that GetSealInfo hands out (output kind 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sealkey {

constexpr std::size_t kSealRecordSize = 220;

struct SealRecord {
    std::int32_t pictureLength = 0;
    std::int32_t widthHundredthsMm = 0;   // printed width, hundredths of a millimetre
    std::int32_t heightHundredthsMm = 0;  // printed height
    std::string name;                     // GBK bytes as on the key
    std::string holder;                   // the user id before its first '|'
};

// Reads a record; false with the reason when the bytes are not one (wrong size, or the fixed
// fields 1, 220, 2 and 'Y' are not where they belong).
bool ParseSealRecord(const unsigned char* data, std::size_t size, SealRecord& out, std::string& error);

// Hundredths of a millimetre as millimetres with two decimals: 2540 -> "25.40", -5 -> "-0.05".
std::string Millimetres(std::int32_t hundredths);

}  // namespace sealkey
