// RawSignData: signs caller data with the signing key of the session's key; RawSignSm2Digest an
// SM2 key's 32-byte e the caller computed.
#pragma once

#include <cstdint>

#include "token/SessionContext.h"

namespace pj::signing {

bool RawSignData(token::SessionContext& session, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength);

// As RawSignData, with the session's PIN and key, for the e of SM2 (SM3 over Z and the message,
// 32 bytes): the key signs it as given. Fails on an RSA key, on a family without a raw signing
// entry and for anything but 32 bytes.
bool RawSignSm2Digest(token::SessionContext& session, const unsigned char* e, std::uint32_t eLength,
                      unsigned char* signature, std::uint32_t* signatureLength);

}  // namespace pj::signing
