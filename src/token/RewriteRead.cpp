#include "token/RewriteRead.h"

#include <cstring>
#include <vector>

namespace pj::token {

namespace {

// Two patterns that differ in every byte, and neither all zeros nor all ones (what a driver's own
// clearing of a buffer would leave).
constexpr unsigned char kFirstPattern = 0xA5;
constexpr unsigned char kSecondPattern = 0x5A;

bool ReadPrefilled(std::uint32_t size, unsigned char pattern, std::vector<unsigned char>* area, const AreaRead& read) {
    area->assign(size, pattern);
    std::uint32_t delivered = size;
    return read(area->data(), size, &delivered) && delivered == size;
}

}  // namespace

bool ReadForRewrite(std::uint32_t size, unsigned char* out, const AreaRead& read) {
    if (out == nullptr && size != 0) return false;
    std::vector<unsigned char> first;
    std::vector<unsigned char> second;
    if (!ReadPrefilled(size, kFirstPattern, &first, read)) return false;
    if (!ReadPrefilled(size, kSecondPattern, &second, read)) return false;
    if (first != second) return false;
    if (size != 0) std::memcpy(out, first.data(), size);
    return true;
}

}  // namespace pj::token
