// GetSealInfo: one seal of the session's key, as the seal information record or as its picture.
#pragma once

#include <cstdint>

#include "token/SessionContext.h"

namespace pj::seal {

// storedSealCount is the count the last GetSealCount stored: no seal is read while it is 0.
bool GetSealInfo(std::int32_t storedSealCount, token::SessionContext& session, std::int32_t sealNumber,
                 std::int32_t outputKind, unsigned char* output, std::int32_t* length);

}  // namespace pj::seal
