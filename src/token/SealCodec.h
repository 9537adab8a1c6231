// Binding to the seal picture codec "VIRovozoDozazer.dll": a picture is kept on the key in the
// codec's stored form and converted back to GIF when read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CallingConvention.h"
#include "platform/Platform.h"

namespace pj::token {

extern "C" {
// GIF bytes in; stored form out (a null output asks for the length it needs).
typedef std::int32_t(PJ_STDCALL* PFN_VNGifToStr)(const unsigned char* gif, std::uint32_t gifLength,
                                                 unsigned char* stored, std::uint32_t* storedLength);
// Stored form in; GIF bytes out.
typedef std::int32_t(PJ_STDCALL* PFN_VNStrToGif)(const unsigned char* stored, std::uint32_t storedLength,
                                                 unsigned char* gif, std::uint32_t* gifLength);
}

// The size an SKF operator reports for a seal picture before reading it.
constexpr std::uint32_t kSealPictureSizeQuery = 20480;

// The largest seal picture the library reads back and the tools store: a read asks again with the
// length a key reports up to this, so a picture of any real size is delivered whole.
constexpr std::uint32_t kLargestSealPicture = 1u << 20;

// The area a stored picture of storedLength bytes is decoded into. The codec is told no size, so
// the area is ours and generous: never less than the size query, and four times the stored form
// with room to spare.
inline std::size_t DecodedPictureArea(std::size_t storedLength) {
    const std::size_t scaled = storedLength * 4 + 4096;
    return scaled > kSealPictureSizeQuery ? scaled : kSealPictureSizeQuery;
}

// One per token operator. A missing library or export leaves its field null and a call through
// it fails with 1 without calling anything.
class SealCodec {
public:
    SealCodec();
    ~SealCodec();
    SealCodec(const SealCodec&) = delete;
    SealCodec& operator=(const SealCodec&) = delete;

    // 0 on success; 1 when the export is missing; else the codec's own failure value.
    std::int32_t GifToStr(const unsigned char* gif, std::uint32_t gifLength, unsigned char* stored,
                          std::uint32_t* storedLength) const;
    std::int32_t StrToGif(const unsigned char* stored, std::uint32_t storedLength, unsigned char* gif,
                          std::uint32_t* gifLength) const;

    bool Loaded() const { return module_ != nullptr; }

private:
    platform::LibraryHandle module_ = nullptr;
    PFN_VNGifToStr gifToStr_ = nullptr;
    PFN_VNStrToGif strToGif_ = nullptr;
};

}  // namespace pj::token
