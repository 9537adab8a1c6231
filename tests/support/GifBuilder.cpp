/*
 * Fills an in-memory picture with zero pixels and returns the bytes the encoder makes of it.
 */
#include "support/GifBuilder.h"

#include <cstddef>

#include "gif/Gif.h"

namespace pj::testing {

std::vector<unsigned char> MakeGif(int width, int height) {
    gif::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.palette = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    // Zero or negative sides give no pixels; cast first, a negative one would wrap to a huge
    // count.
    const std::size_t pixels = width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    picture.pixels.assign(pixels, 0);
    return gif::Encode(picture, gif::Coding::Literal);
}

}  // namespace pj::testing
