// Picture sizes on POSIX through giflib: the logical screen of a GIF, read from memory. Only the
// header, the descriptors and the extension blocks before the first image are read; pixel data
// is never decoded.
#include "platform/Platform.h"
#include "platform/posix/GifMemory.h"

namespace pj::platform {

namespace {

// A GIF counts as a picture once its first image descriptor reads cleanly; a file that is only
// a header is refused, as a full decoder would refuse it.
bool ReachFirstImage(GifFileType* gif) {
    for (int guard = 0; guard < 100000; ++guard) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
        if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (record != EXTENSION_RECORD_TYPE) return false;  // trailer or garbage before any image
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
        }
    }
    return false;
}

}  // namespace

bool DecodePictureSize(const unsigned char* data, std::size_t length, int* width, int* height) {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (data == nullptr || length == 0 || width == nullptr || height == nullptr) return false;

    GifMemory memory{data, length, 0};
    int error = 0;
    GifFileType* gif = OpenGifInMemory(memory, &error);
    if (gif == nullptr) return false;
    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    const bool decoded = screenWidth > 0 && screenHeight > 0 && ReachFirstImage(gif);
    DGifCloseFile(gif, &error);
    if (!decoded) return false;
    *width = screenWidth;
    *height = screenHeight;
    return true;
}

}  // namespace pj::platform
