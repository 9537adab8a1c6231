// What a key's outputs must look like before we believe a driver that reports success: a
// driver that says "done" but wrote nothing, or less than it claims, must not become a success
// of ours. Each check is about the bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pj::token {

// True when every byte is zero (also for an empty range): an output left unwritten.
bool AllZero(const unsigned char* bytes, std::size_t length);

// True when bytes is one DER SEQUENCE (tag 0x30, definite length in the shortest form a
// certificate uses, at most four length bytes) whose header and content take exactly length
// bytes, with content that is not all zero.
bool IsDerSequence(const unsigned char* bytes, std::size_t length);

}  // namespace pj::token
