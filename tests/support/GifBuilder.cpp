#include "support/GifBuilder.h"

#include <cstdint>

namespace pj::testing {

namespace {

void PutWord(std::vector<unsigned char>& out, int value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// LZW codes written least significant bit first, as GIF packs them.
class BitWriter {
public:
    void Put(unsigned code, unsigned width) {
        for (unsigned i = 0; i < width; ++i) {
            if ((code >> i) & 1u) current_ |= static_cast<unsigned char>(1u << used_);
            if (++used_ == 8) Flush();
        }
    }
    std::vector<unsigned char> Finish() {
        if (used_ != 0) Flush();
        return std::move(bytes_);
    }

private:
    void Flush() {
        bytes_.push_back(current_);
        current_ = 0;
        used_ = 0;
    }
    std::vector<unsigned char> bytes_;
    unsigned char current_ = 0;
    unsigned used_ = 0;
};

}  // namespace

std::vector<unsigned char> MakeGif(int width, int height) {
    std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(gif, width);
    PutWord(gif, height);
    gif.push_back(0x80);  // global colour table of 2 entries
    gif.push_back(0);     // background colour
    gif.push_back(0);     // aspect ratio
    const unsigned char palette[] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    gif.insert(gif.end(), palette, palette + sizeof(palette));

    gif.push_back(0x2C);  // image descriptor: the whole screen, no local table
    PutWord(gif, 0);
    PutWord(gif, 0);
    PutWord(gif, width);
    PutWord(gif, height);
    gif.push_back(0);

    // Minimum code size 2: clear 4, end 5, codes 3 bits wide. A clear after every second pixel
    // keeps the decoder's table below 8 entries, so the width never grows.
    constexpr unsigned kClear = 4;
    constexpr unsigned kEnd = 5;
    constexpr unsigned kWidth = 3;
    BitWriter bits;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        if (i % 2 == 0) bits.Put(kClear, kWidth);
        bits.Put(0, kWidth);
    }
    bits.Put(kEnd, kWidth);
    const std::vector<unsigned char> data = bits.Finish();

    gif.push_back(2);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t block = data.size() - at < 255 ? data.size() - at : 255;
        gif.push_back(static_cast<unsigned char>(block));
        gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + block));
    }
    gif.push_back(0);     // end of the image data
    gif.push_back(0x3B);  // trailer
    return gif;
}

}  // namespace pj::testing
