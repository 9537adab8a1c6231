#include "seal/SealInfo.h"

namespace pj::seal {

bool GetSealInfo(api::CUsbKeyFactory&, api::SessionContext&, std::int32_t, std::int32_t, unsigned char*,
                 std::int32_t*) {
    // Seal pictures are not read yet.
    return false;
}

}  // namespace pj::seal
