// RawSignData: signs caller data with the signing key of the session's key.
#pragma once

#include <cstdint>

#include "token/SessionContext.h"

namespace pj::signing {

bool RawSignData(token::SessionContext& session, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength);

}  // namespace pj::signing
