// An SKF call: the shared call machinery of the soft drivers with the SKF results for a call
// whose own work fails unexpectedly.
#pragma once

#include "control/Call.h"
#include "skf/SkfTypes.h"

namespace softkey::driver {

class Call : public control::Call {
public:
    explicit Call(const char* fn) : control::Call(fn, {pj::skf::SAR_MEMORYERR, pj::skf::SAR_UNKNOWNERR}) {}
};

}  // namespace softkey::driver
