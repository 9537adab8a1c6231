// GIF pictures for the tools and the tests: a small writer (sealkey's demo draws its seals with
// it, the tests make their fixtures with it), the header check add-seal makes, and a reader
// through the system's own decoder to check what was written.
#pragma once

#include <cstdint>
#include <vector>

namespace pj::gif {

// A picture of width x height pixels in up to 256 colours, one palette index per pixel, row by
// row. The palette holds red, green, blue per entry; its size is rounded up to a power of two.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> palette;  // 3 bytes per colour, 2 to 256 colours
    std::vector<std::uint8_t> pixels;   // width * height indexes into the palette
};

// How the pixels are coded.
enum class Coding {
    Compressed,  // LZW as GIF writers use it
    Literal,     // every pixel its own code, the table cleared before its codes would widen:
                 // large, but simple enough to check by eye
};

// The picture as a GIF89a file: the palette as the global colour table and one image covering
// the whole logical screen.
std::vector<std::uint8_t> Encode(const Picture& picture, Coding coding = Coding::Compressed);

// Width and height of a GIF87a/GIF89a picture from its logical screen descriptor; false when
// the bytes do not start like a GIF. Nothing past the header is read.
bool ScreenSize(const std::vector<std::uint8_t>& gif, int& width, int& height);

// Whether the bytes are a whole GIF file: header, colour tables, every extension and image with
// all its data blocks, and the trailer, each within the bytes, and at least one image. Nothing
// is decoded; a file cut short anywhere fails.
bool WholeFile(const std::vector<std::uint8_t>& gif);

// The first image of a GIF through the system's decoder (giflib natively, the Windows imaging
// component on Windows): its size, the colour table it uses (3 bytes per entry) and its pixels
// as palette indexes. False when it does not decode.
bool Decode(const std::vector<std::uint8_t>& gif, Picture& out);

}  // namespace pj::gif
