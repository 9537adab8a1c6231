// GetSealCount: the number of seals on a key issued to an accepted platform.
#include "api/KeyCalls.h"

namespace pj::api {

std::int32_t GetSealCount(CUsbKeyFactory&, SessionContext&) {
    // Counting needs the key information file, which no operator reads yet.
    return 0;
}

}  // namespace pj::api
