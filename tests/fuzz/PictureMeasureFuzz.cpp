// Picture measurement: the picture size decoded from any bytes a key holds, and the printed-size
// arithmetic over any pixel size and any screen the environment describes.

#include <cmath>

#include "fuzz/FuzzInput.h"
#include "platform/Platform.h"
#include "seal/PictureMeasure.h"

using namespace pj;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    platform::ScreenMetrics screen{};
    screen.width = static_cast<int>(in.U32());
    screen.height = static_cast<int>(in.U32());
    screen.dpiX = static_cast<int>(in.U32());
    screen.dpiY = static_cast<int>(in.U32());
    const std::vector<char> picture = in.Rest();

    int width = -1;
    int height = -1;
    const bool decoded = platform::DecodePictureSize(reinterpret_cast<const unsigned char*>(picture.data()),
                                                     picture.size(), &width, &height);
    PJ_FUZZ_CHECK(decoded ? (width > 0 && height > 0) : (width == 0 && height == 0));

    const seal::PrintedSize printed = seal::PrintedSizeOf(width, height, screen);
    // With a sane screen the size is a finite, non-negative number of hundredths of a millimetre.
    if (screen.width > 0 && screen.height > 0 && screen.dpiX > 0 && screen.dpiY > 0) {
        PJ_FUZZ_CHECK(std::isfinite(printed.width) && printed.width >= 0);
        PJ_FUZZ_CHECK(std::isfinite(printed.height) && printed.height >= 0);
    }
    return 0;
}
