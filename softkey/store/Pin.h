// PINs as the store keeps them: never the PIN itself, only a salted PBKDF2-SHA256 hash with the
// retry counter beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/Bytes.h"
#include "store/Conf.h"

namespace softkey::store {

// Cheap enough that a test verifying PINs hundreds of times stays fast, and the iteration count
// is stored, so a store may use more.
constexpr unsigned kPinIterations = 2000;
constexpr std::uint32_t kDefaultPinRetries = 6;
// A stored record asking for more is damaged: each try would cost unbounded work.
constexpr std::uint32_t kMaxPinIterations = 1000000;
constexpr std::uint32_t kMaxPinRetries = 255;

struct PinRecord {
    Bytes salt;
    Bytes hash;
    std::uint32_t iterations = kPinIterations;
    std::uint32_t maxRetries = kDefaultPinRetries;
    std::uint32_t retriesLeft = kDefaultPinRetries;
};

bool MakePin(std::string_view pin, std::uint32_t maxRetries, PinRecord& out);
// Compares in constant time; false also for a record without a hash.
bool PinMatches(const PinRecord& record, std::string_view pin);

// Under keys "<prefix>.salt", "<prefix>.hash", "<prefix>.iterations", "<prefix>.max_retries",
// "<prefix>.retries_left".
void WritePin(Conf& conf, const std::string& prefix, const PinRecord& record);
bool ReadPin(const Conf& conf, const std::string& prefix, PinRecord& record);

}  // namespace softkey::store
