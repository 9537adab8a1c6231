// Writing and reading back seals through any operator, as the seal tests of both families do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "token/UsbKeyBase.h"

namespace pj::testing {

// WriteSealData with the name and time in the fixed fields the interface takes (clipped to
// them, zero-filled).
inline int AddSeal(token::CUsbKeyBase& op, const char* name, const std::vector<unsigned char>& gif,
                   const char* time = "2026-12-22 10:00:00") {
    char name35[35] = {};
    std::memcpy(name35, name, strnlen(name, sizeof(name35) - 1));
    char time20[20] = {};
    std::memcpy(time20, time, strnlen(time, sizeof(time20)));
    return op.WriteSealData(name35, time20, gif.data(), static_cast<std::uint32_t>(gif.size()));
}

// The key information as the operator reads it; a failed read is a test failure.
inline token::KeyInfoRecord ReadRecord(token::CUsbKeyBase& op) {
    token::KeyInfoRecord record{};
    EXPECT_EQ(op.ReadKeyInfo(&record), token::kOk);
    return record;
}

}  // namespace pj::testing
