/*
 * Hands one result to the caller, with *length read as the capacity and then set to the size.
 */
#include "csp/CspCall.h"

#include <cstring>

namespace softkey::csp {

using namespace pj::platform::cryptoapi;

std::uint32_t Deliver(const void* value, std::uint32_t size, unsigned char* data, std::uint32_t* length) {
    if (length == nullptr) return ERROR_INVALID_PARAMETER;
    // Saved before the next line overwrites it: 10 bytes for a 4-byte buffer give ERROR_MORE_DATA
    // and a length of 10.
    const std::uint32_t capacity = *length;
    *length = size;
    if (data == nullptr) return 0;
    if (capacity < size) return ERROR_MORE_DATA;
    if (size > 0) std::memcpy(data, value, size);
    return 0;
}

}  // namespace softkey::csp
