/*
 * Judges a driver's output by its bytes alone, with IsDerSequence checking tag, length form and
 * total size before it lets AllZero look at the content.
 */
#include "token/OutputShape.h"

namespace pj::token {

bool AllZero(const unsigned char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

bool IsDerSequence(const unsigned char* bytes, std::size_t length) {
    if (bytes == nullptr || length < 2 || bytes[0] != 0x30) return false;
    std::size_t header = 2;
    std::uint64_t content = bytes[1];
    if (bytes[1] & 0x80) {
        const std::size_t count = bytes[1] & 0x7F;
        // 0x80 is the indefinite form, which DER does not have.
        if (count == 0 || count > 4 || length < 2 + count) return false;
        content = 0;
        for (std::size_t i = 0; i < count; ++i) content = (content << 8) | bytes[2 + i];
        // DER takes the shortest length form.
        if (content < 0x80 || (count > 1 && bytes[2] == 0)) return false;
        header += count;
    }
    // For 30 82 01 0A the header is 4 and the content 266, so length must be 270. The 64-bit sum
    // cannot wrap with four length bytes.
    if (header + content != length) return false;
    return !AllZero(bytes + header, length - header);
}

}  // namespace pj::token
