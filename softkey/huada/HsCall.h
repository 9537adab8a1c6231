// An HS call: the shared call machinery of the soft drivers with the HS results for a call whose
// own work fails unexpectedly.
#pragma once

#include "control/Call.h"
#include "huada/HsTypes.h"

namespace softkey::huada {

class HsCall : public control::Call {
public:
    explicit HsCall(const char* fn) : control::Call(fn, {kOutOfMemory, kUnexpected}) {}

private:
    static constexpr auto kOutOfMemory = static_cast<std::uint32_t>(hs::HS_ERR_MEMORY);
    static constexpr auto kUnexpected = static_cast<std::uint32_t>(hs::HS_ERR_UNKNOWN);
};

}  // namespace softkey::huada
