#include "token/DriverCalls.h"

#include <cstdlib>
#include <cstring>

namespace pj::token {

DriverCalls DriverCallsFromText(const char* value) {
    if (value != nullptr && std::strcmp(value, "lean") == 0) return DriverCalls::Lean;
    return DriverCalls::Default;
}

DriverCalls DriverCallsSetting() { return DriverCallsFromText(std::getenv("PJ_DRIVER_CALLS")); }

}  // namespace pj::token
