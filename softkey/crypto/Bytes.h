// Byte strings, hex text and wiping, shared by every part of the soft key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace softkey {

using Bytes = std::vector<std::uint8_t>;

std::string ToHex(const std::uint8_t* data, std::size_t size);
inline std::string ToHex(const Bytes& data) { return ToHex(data.data(), data.size()); }

// Accepts upper or lower case; false on odd length or a non-hex character.
bool FromHex(std::string_view text, Bytes& out);

// A wipe the optimiser may not drop: secrets must not linger in freed memory.
void Wipe(void* data, std::size_t size);
inline void Wipe(std::string& s) {
    Wipe(s.data(), s.size());
    s.clear();
}
inline void Wipe(Bytes& b) {
    Wipe(b.data(), b.size());
    b.clear();
}

// Left-pads (or strips leading zero bytes) to exactly width bytes; false when the value
// does not fit.
bool FitBigEndian(const Bytes& value, std::size_t width, Bytes& out);

}  // namespace softkey
