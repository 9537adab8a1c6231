// giflib reading from memory, for the picture decoding here and for whoever else reads GIFs
// through giflib (the tools' GIF library).
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstring>

namespace pj::platform {

// The bytes giflib reads and how far it has read them.
struct GifMemory {
    const unsigned char* data;
    std::size_t length;
    std::size_t at;
};

// giflib's input function over the GifMemory given to DGifOpen as its user data.
inline int ReadGifMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* memory = static_cast<GifMemory*>(gif->UserData);
    if (wanted <= 0) return 0;
    const std::size_t left = memory->length - memory->at;
    const std::size_t count = static_cast<std::size_t>(wanted) < left ? static_cast<std::size_t>(wanted) : left;
    if (count > 0) std::memcpy(out, memory->data + memory->at, count);
    memory->at += count;
    return static_cast<int>(count);
}

// Opens the GIF in memory (which must outlive the handle); null with *error set when it is none.
inline GifFileType* OpenGifInMemory(GifMemory& memory, int* error) { return DGifOpen(&memory, ReadGifMemory, error); }

}  // namespace pj::platform
