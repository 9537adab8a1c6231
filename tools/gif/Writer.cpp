// The GIF writer: the file's blocks around an LZW code stream, packed least significant bit
// first into sub-blocks of at most 255 bytes.
#include <algorithm>
#include <map>
#include <utility>

#include "gif/Gif.h"

namespace pj::gif {

namespace {

// Codes of varying width, least significant bit first, as GIF packs them.
class BitWriter {
public:
    void Write(unsigned code, unsigned width) {
        buffer_ |= static_cast<std::uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
            buffer_ >>= 8;
            bits_ -= 8;
        }
    }
    std::vector<std::uint8_t> Finish() {
        if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
        bits_ = 0;
        buffer_ = 0;
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t buffer_ = 0;
    unsigned bits_ = 0;
};

std::vector<std::uint8_t> Compressed(const std::vector<std::uint8_t>& pixels, unsigned minCodeSize) {
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    BitWriter out;
    unsigned codeSize = minCodeSize + 1;
    unsigned nextCode = endCode + 1;
    std::map<std::pair<unsigned, std::uint8_t>, unsigned> table;
    out.Write(clearCode, codeSize);
    if (pixels.empty()) {
        out.Write(endCode, codeSize);
        return out.Finish();
    }
    unsigned current = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::uint8_t next = pixels[i];
        const auto found = table.find({current, next});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        out.Write(current, codeSize);
        // The decoder learns each new code one step later; it widens its codes when its table
        // reaches the next power of two, which is when ours passes it.
        if (nextCode < 4096) {
            table[{current, next}] = nextCode++;
            if (nextCode > (1u << codeSize) && codeSize < 12) ++codeSize;
        } else {
            out.Write(clearCode, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            nextCode = endCode + 1;
        }
        current = next;
    }
    out.Write(current, codeSize);
    out.Write(endCode, codeSize);
    return out.Finish();
}

// After a clear the decoder's table holds 2^minCodeSize + 2 entries and learns one with every
// code but the first; a clear before every (2^minCodeSize - 2)-th pixel keeps it below
// 2^(minCodeSize + 1), so the codes never widen.
std::vector<std::uint8_t> Literal(const std::vector<std::uint8_t>& pixels, unsigned minCodeSize) {
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    const unsigned width = minCodeSize + 1;
    const std::size_t run = clearCode - 2;
    BitWriter out;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % run == 0) out.Write(clearCode, width);
        out.Write(pixels[i], width);
    }
    out.Write(endCode, width);
    return out.Finish();
}

void Put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> Encode(const Picture& picture, Coding coding) {
    const std::size_t colours = picture.palette.size() / 3;
    unsigned bits = 1;
    while ((1u << bits) < colours && bits < 8) ++bits;
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, picture.width);
    Put16(out, picture.height);
    out.push_back(static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));  // global colour table
    out.push_back(0);                                                                // background colour
    out.push_back(0);                                                                // no aspect ratio
    std::vector<std::uint8_t> table(picture.palette);
    table.resize(static_cast<std::size_t>(3) << bits, 0);
    out.insert(out.end(), table.begin(), table.end());
    out.push_back(0x2C);  // image descriptor: the whole screen, no local table
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, picture.width);
    Put16(out, picture.height);
    out.push_back(0);
    const unsigned minCodeSize = bits < 2 ? 2 : bits;
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    const std::vector<std::uint8_t> data =
        coding == Coding::Compressed ? Compressed(picture.pixels, minCodeSize) : Literal(picture.pixels, minCodeSize);
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t block = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back(static_cast<std::uint8_t>(block));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + block));
    }
    out.push_back(0);     // end of the image data
    out.push_back(0x3B);  // trailer
    return out;
}

bool ScreenSize(const std::vector<std::uint8_t>& gif, int& width, int& height) {
    if (gif.size() < 13) return false;
    static const std::uint8_t kGif87a[] = {'G', 'I', 'F', '8', '7', 'a'};
    static const std::uint8_t kGif89a[] = {'G', 'I', 'F', '8', '9', 'a'};
    if (!std::equal(gif.begin(), gif.begin() + 6, kGif87a) && !std::equal(gif.begin(), gif.begin() + 6, kGif89a)) {
        return false;
    }
    width = gif[6] | (gif[7] << 8);
    height = gif[8] | (gif[9] << 8);
    return width > 0 && height > 0;
}

}  // namespace pj::gif
