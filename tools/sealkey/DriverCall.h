// The driver call behind a failed operation, named as pkcs11-tool names its C_xxx calls: the
// entry and its result in hex.
#pragma once

#include <string>

#include "token/DriverFailure.h"

namespace sealkey {

// "; SKF_WriteFile failed: 0x0A000010" or "; the driver has no SKF_WriteFile"; empty when no
// driver call failed.
std::string FailedDriverCallText(const pj::token::DriverFailure& failure);

}  // namespace sealkey
