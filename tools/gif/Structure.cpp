// The block structure of a GIF file, walked to its trailer without decoding any pixel: the
// check that a file is whole, which a lenient decoder would not make.
#include "gif/Gif.h"

namespace pj::gif {

namespace {

class Walker {
public:
    explicit Walker(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    bool Take(std::size_t count) {
        if (bytes_.size() - at_ < count) return false;
        at_ += count;
        return true;
    }
    bool Byte(std::uint8_t& out) {
        if (at_ >= bytes_.size()) return false;
        out = bytes_[at_++];
        return true;
    }
    // Data sub-blocks up to and with the empty one that ends them.
    bool SubBlocks() {
        for (;;) {
            std::uint8_t size = 0;
            if (!Byte(size)) return false;
            if (size == 0) return true;
            if (!Take(size)) return false;
        }
    }
    bool ColourTable(std::uint8_t packed) { return (packed & 0x80) == 0 || Take(3u << ((packed & 0x07) + 1)); }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

bool WholeFile(const std::vector<std::uint8_t>& gif) {
    int width = 0;
    int height = 0;
    if (!ScreenSize(gif, width, height)) return false;
    Walker walk(gif);
    if (!walk.Take(10)) return false;  // signature, version, screen width and height
    std::uint8_t packed = 0;
    if (!walk.Byte(packed) || !walk.Take(2) || !walk.ColourTable(packed)) return false;
    int images = 0;
    for (;;) {
        std::uint8_t introducer = 0;
        if (!walk.Byte(introducer)) return false;  // cut before the trailer
        if (introducer == 0x3B) return images > 0;
        if (introducer == 0x21) {
            if (!walk.Take(1) || !walk.SubBlocks()) return false;
        } else if (introducer == 0x2C) {
            std::uint8_t imagePacked = 0;
            std::uint8_t codeSize = 0;
            if (!walk.Take(8) || !walk.Byte(imagePacked) || !walk.ColourTable(imagePacked) || !walk.Byte(codeSize)) {
                return false;
            }
            if (codeSize < 1 || codeSize > 11 || !walk.SubBlocks()) return false;
            ++images;
        } else {
            return false;
        }
    }
}

}  // namespace pj::gif
