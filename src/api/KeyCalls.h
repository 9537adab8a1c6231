// The work behind the exported calls, on a session the export has already found valid.
#pragma once

#include <cstdint>

#include "api/UsbKeyFactory.h"
#include "token/SessionContext.h"

namespace pj::api {

using token::SessionContext;

bool VerifyUserPin(SessionContext& session, const char* pin);
bool GetSerial(SessionContext& session, char* serial, std::int32_t* length);
bool GetSignCert(SessionContext& session, unsigned char* cert, std::uint32_t* length);

// The seal count of the session's key for an accepted issuing platform, stored library-wide.
std::int32_t GetSealCount(CUsbKeyFactory& registry, SessionContext& session);

}  // namespace pj::api
