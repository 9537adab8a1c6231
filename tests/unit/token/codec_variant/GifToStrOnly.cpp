// A picture codec that offers only its encoding entry, to show that a binding never calls an
// entry the library lacks. Its stored form is the picture itself.
#include <cstdint>
#include <cstring>

#include "platform/CallingConvention.h"

extern "C" PJ_EXPORT std::int32_t PJ_STDCALL VNGifToStr(const unsigned char* gif, std::uint32_t gifLength,
                                                        unsigned char* stored, std::uint32_t* storedLength) {
    if (gif == nullptr || storedLength == nullptr) return 1;
    if (stored != nullptr) std::memcpy(stored, gif, gifLength);
    *storedLength = gifLength;
    return 0;
}
