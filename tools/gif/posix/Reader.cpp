// Reading GIFs back through giflib, from memory.
#include "gif/Gif.h"
#include "platform/posix/GifMemory.h"

namespace pj::gif {

bool Decode(const std::vector<std::uint8_t>& gif, Picture& out) {
    platform::GifMemory memory{gif.data(), gif.size(), 0};
    int error = 0;
    GifFileType* file = platform::OpenGifInMemory(memory, &error);
    if (file == nullptr) return false;
    // The slurp reads the whole file before any image is looked at, and the image count is tested
    // as well because SavedImages[0] exists only when at least one image was found.
    bool decoded = DGifSlurp(file) == GIF_OK && file->ImageCount > 0;
    if (decoded) {
        const SavedImage& image = file->SavedImages[0];
        // An image's own colour table takes precedence over the file's global one, because the
        // pixel indexes refer to whichever table is in force for that image.
        const ColorMapObject* colours = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
        const std::size_t count = static_cast<std::size_t>(image.ImageDesc.Width) * static_cast<std::size_t>(image.ImageDesc.Height);
        decoded = colours != nullptr && image.RasterBits != nullptr;
        if (decoded) {
            out.width = image.ImageDesc.Width;
            out.height = image.ImageDesc.Height;
            out.palette.clear();
            for (int i = 0; i < colours->ColorCount; ++i) {
                out.palette.insert(out.palette.end(), {colours->Colors[i].Red, colours->Colors[i].Green, colours->Colors[i].Blue});
            }
            out.pixels.assign(image.RasterBits, image.RasterBits + count);
        }
    }
    // Closing frees the saved images, so it has to come after the copies into out; it also runs
    // when decoding failed.
    DGifCloseFile(file, &error);
    return decoded;
}

}  // namespace pj::gif
