#include "signing/RawSign.h"

#include "diag/Trace.h"

namespace pj::signing {

bool RawSignData(api::SessionContext&, const unsigned char*, std::uint32_t, unsigned char*, std::uint32_t*) {
    diag::Trace("CUsbKeyFactory::RawSignData---------------1");
    diag::Trace("CUsbKeyFactory::RawSignData---------------2");
    // Signing needs an SKF driver binding, which no operator has yet.
    return false;
}

}  // namespace pj::signing
