// GIF pictures: the check add-seal makes on a picture file, and a small writer for the demo's
// generated seals.
#pragma once

#include <cstdint>
#include <vector>

namespace sealkey {

// Width and height of a GIF87a/GIF89a picture from its logical screen descriptor; false when
// the bytes are not a GIF.
bool GifSize(const std::vector<std::uint8_t>& gif, int& width, int& height);

// A picture of width x height pixels in up to 256 colours, one palette index per pixel, row by
// row. The palette holds red, green, blue per entry; its size is rounded up to a power of two.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> palette;  // 3 bytes per colour, 2 to 256 colours
    std::vector<std::uint8_t> pixels;   // width * height indexes into the palette
};

// The picture as a GIF89a file, LZW-compressed.
std::vector<std::uint8_t> EncodeGif(const Picture& picture);

}  // namespace sealkey
