// Limits of seal storage on SKF keys, which the tools that manage these keys check as well.
#pragma once

#include <cstdint>

namespace pj::skf {

// What ReadSealData answers to a size query: the picture area a client provides. A larger
// picture could be stored but never read back by a client.
constexpr std::uint32_t kPictureSizeQuery = 20480;

// New seals go only into slots whose entries lie wholly inside the key information file:
// seal ids 101 to this one.
constexpr int kLastWritableSealId = 108;

}  // namespace pj::skf
