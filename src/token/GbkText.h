// Key texts are GBK byte strings: a byte from 0x81 to 0xFE starts a two-byte character.
#pragma once

namespace pj::token {

inline bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace pj::token
