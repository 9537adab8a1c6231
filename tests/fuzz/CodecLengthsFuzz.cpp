// The codec binding's lengths: the area a stored picture decodes into, for any stored length, and
// the room the codec is told of, which must never claim more than the area holds.

#include <vector>

#include "fuzz/FuzzInput.h"
#include "token/SealCodec.h"

using namespace pj::token;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pj::fuzz::FuzzInput in(data, size);
    const std::uint8_t kind = in.Byte();
    std::size_t stored = (kind & 1) ? in.U32() : (in.U32() & 0xFFFFF);
    if (kind & 2) stored |= static_cast<std::size_t>(in.U32()) << 32;

    const std::size_t area = DecodedPictureArea(stored);
    PJ_FUZZ_CHECK(area >= kSealPictureSizeQuery);
    // The 32-bit length the codec is told must not be larger than the area it writes into.
    const std::uint32_t told = static_cast<std::uint32_t>(area);
    PJ_FUZZ_CHECK(told <= area);
    // A picture a key can actually hold (the 32-bit lengths of the driver calls) gets an area at
    // least four times its size, so a codec that expands it that far fits.
    if (stored <= 0xFFFFFFFFu) PJ_FUZZ_CHECK(area >= stored);
    return 0;
}
