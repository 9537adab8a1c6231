/*
 * Turns a driver failure into a message suffix, testing for no failure first, then a missing
 * entry, then a result code padded to eight hex digits.
 */
#include "DriverCall.h"

#include <cstdio>

namespace sealkey {

std::string FailedDriverCallText(const pj::token::DriverFailure& failure) {
    if (!failure) return {};
    if (failure.missing) return std::string("; the driver has no ") + failure.call;
    char code[16] = {};
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(failure.code));
    return std::string("; ") + failure.call + " failed: " + code;
}

}  // namespace sealkey
