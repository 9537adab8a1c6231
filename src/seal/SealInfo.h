// GetSealInfo: one seal of the session's key, as the seal information record or as its picture.
#pragma once

#include <cstdint>

#include "api/SessionContext.h"
#include "api/UsbKeyFactory.h"

namespace pj::seal {

bool GetSealInfo(api::CUsbKeyFactory& registry, api::SessionContext& session, std::int32_t sealNumber,
                 std::int32_t outputKind, unsigned char* output, std::int32_t* length);

}  // namespace pj::seal
