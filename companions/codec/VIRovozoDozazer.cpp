// Stand-in for the seal picture codec: GIF bytes to the stored form of StoredForm.h and back.
// No capacity is passed in either direction, so callers size the output; the codec's part is to
// refuse inputs whose length could not be honest before it writes anything.
#include <cstdint>

#include "codec/StoredForm.h"

#include "platform/CallingConvention.h"

#define VN_EXPORT extern "C" PJ_LIBRARY_EXPORT

namespace sf = pj::companions::stored_form;

// With a null output only the stored length is reported.
VN_EXPORT std::int32_t PJ_STDCALL VNGifToStr(const std::uint8_t* gif, std::uint32_t gifLength,
                                             std::uint8_t* stored, std::uint32_t* storedLength) {
    if (gif == nullptr || storedLength == nullptr) return sf::kBadArgument;
    const std::uint32_t size = sf::StoredSize(gifLength);
    if (size == 0) return sf::kTooLarge;
    if (stored != nullptr) sf::Encode(gif, gifLength, stored);
    *storedLength = size;
    return sf::kOk;
}

// With a null output only the picture length is reported, as VNGifToStr does.
VN_EXPORT std::int32_t PJ_STDCALL VNStrToGif(const std::uint8_t* stored, std::uint32_t storedLength,
                                             std::uint8_t* gif, std::uint32_t* gifLength) {
    if (stored == nullptr || gifLength == nullptr) return sf::kBadArgument;
    if (storedLength > sf::kMaxPictureSize + sf::kHeaderSize) return sf::kTooLarge;
    std::uint32_t size = 0;
    const std::int32_t checked = sf::PictureSize(stored, storedLength, &size);
    if (checked != sf::kOk) return checked;
    if (gif != nullptr) sf::DecodeChecked(stored, size, gif);
    *gifLength = size;
    return sf::kOk;
}
