// Access rights of files and of file creation.
#pragma once

#include <cstdint>

#include "driver/Objects.h"

namespace softkey::driver {

// Rights as GM/T 0016 encodes them: 0xFF anyone, bit 0x10 a verified user PIN, bit 0x01 a
// verified administrator PIN, 0 never. The login state is the application handle's.
bool Allowed(std::uint32_t rights, const AppObj& app);

}  // namespace softkey::driver
