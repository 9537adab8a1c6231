#include "ClientReads.h"

#include <cstddef>

#include "token/SealCodec.h"

namespace sealkey {

bool ReadSealOutput(const ClientSession& session, std::int32_t number, std::int32_t kind,
                    std::vector<std::uint8_t>& out) {
    const ProductLibrary& library = session.Library();
    std::int32_t length = 0;
    // A null buffer asks for the length only.
    if (!library.GetSealInfo(session.Handle(), number, kind, nullptr, &length)) return false;
    if (length <= 0 || length > kMaxOutput) return false;
    // The export is told no capacity, so a library that copies more than it answered (a picture
    // grown in between) must still land in memory of ours: the read goes to an area that holds
    // the largest picture any read delivers, and its length is checked before anything is kept.
    const std::size_t area = static_cast<std::size_t>(length) > pj::token::kLargestSealPicture
                                 ? static_cast<std::size_t>(length)
                                 : pj::token::kLargestSealPicture;
    std::vector<std::uint8_t> scratch(area, 0);
    std::int32_t copied = 0;
    if (!library.GetSealInfo(session.Handle(), number, kind, scratch.data(), &copied)) return false;
    if (copied <= 0 || copied > length) return false;
    out.assign(scratch.begin(), scratch.begin() + copied);
    return true;
}

bool ReadSignCert(const ProductLibrary& library, void* handle, std::vector<std::uint8_t>& cert) {
    // Capacity 0 fails but reports the length the certificate needs.
    std::uint32_t length = 0;
    library.GetSignCert(handle, nullptr, &length);
    if (length == 0 || length > static_cast<std::uint32_t>(kMaxOutput)) return false;
    cert.assign(length, 0);
    std::uint32_t capacity = length;
    if (!library.GetSignCert(handle, cert.data(), &capacity) || capacity == 0 || capacity > length) return false;
    cert.resize(capacity);
    return true;
}

}  // namespace sealkey
