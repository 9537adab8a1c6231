// The parsed key information file: key-level fields and the ten seal entries. Plain records,
// passed by value, owning nothing.
#pragma once

#include <cstdint>

#include "token/ResultCodes.h"

namespace pj::token {

struct KeyBaseInfo {
    bool bioFlag;
    bool formatFlag;
    bool initFlag;
    bool lockFlag;
    std::int32_t errorCounter;  // before the user mode here, after it in the file
    std::int32_t userMode;
    char hash[41];
    char unitId[41];
    char userId[241];
    std::int32_t reservedValue;
    bool timeControlFlag;
    std::int32_t statusMark;  // 0, 1 or 101
};

struct SealSlot {
    std::int32_t sealId;  // 101 to 110, from the slot's position
    bool inUse;
    char sealName[35];
    char sealTime[21];
    char reservedDate[11];
    char lastTime[11];
};

struct KeyInfoRecord {
    KeyBaseInfo base;
    SealSlot slots[kSealSlotCount];
};

}  // namespace pj::token
