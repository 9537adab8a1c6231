// The read that comes before a read-modify-write. Whatever such a read hands on goes back to the
// key whole, so a driver that answers success without filling the buffer, fills only part of it
// or returns a wrong byte would have the key overwritten with that. The read is believed only
// when it demonstrably delivered the bytes.
#pragma once

#include <cstdint>
#include <functional>

namespace pj::token {

// One read of the driver into area, capacity bytes of room: true when the driver answered
// success, *delivered then the length it reported.
using AreaRead = std::function<bool(unsigned char* area, std::uint32_t capacity, std::uint32_t* delivered)>;

// Reads size bytes into out for a rewrite: two reads into areas prefilled with two different
// patterns, each of which must report the whole size and both agree byte for byte. A byte the
// driver did not write keeps the pattern of its area and so differs between the two; a length
// short of the size is refused; a read that returned wrong bytes disagrees with the other. true
// when out holds the bytes; on false out is left as it was and nothing may be written back.
bool ReadForRewrite(std::uint32_t size, unsigned char* out, const AreaRead& read);

}  // namespace pj::token
