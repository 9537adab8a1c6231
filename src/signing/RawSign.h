// RawSignData: signs caller data with the signing key of the session's key.
#pragma once

#include <cstdint>

#include "api/SessionContext.h"

namespace pj::signing {

bool RawSignData(api::SessionContext& session, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength);

}  // namespace pj::signing
