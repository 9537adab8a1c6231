// The seal picture codec's stored form, as pure functions so that tests and tools can build and
// read stored pictures without loading the codec.
//
// Layout (all of it, no padding):
//   bytes 0..3   magic "VNS1"
//   bytes 4..7   length n of the picture, 32-bit little-endian
//   bytes 8..    the n picture bytes, each XOR-ed with 0x5A
//
// The magic keeps a stored picture from ever starting with "GIF", so a reader that meets one
// must go through the codec; the XOR keeps the picture's own header out of sight too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pj::companions::stored_form {

constexpr unsigned char kMagic[4] = {'V', 'N', 'S', '1'};
constexpr std::uint32_t kHeaderSize = 8;
constexpr unsigned char kXorByte = 0x5A;
// Seal pictures are a few kilobytes; anything near this is a corrupt length, not a picture.
constexpr std::uint32_t kMaxPictureSize = 16u * 1024u * 1024u;

// Results of the codec's entries.
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kBadArgument = 1;  // a null input or null length
constexpr std::int32_t kTooLarge = 2;     // a length beyond kMaxPictureSize
constexpr std::int32_t kNotStored = 3;    // input that is not a stored form

// The stored size for a picture of pictureSize bytes; 0 when the picture is too large.
inline std::uint32_t StoredSize(std::uint32_t pictureSize) {
    return pictureSize > kMaxPictureSize ? 0 : pictureSize + kHeaderSize;
}

// Writes StoredSize(pictureSize) bytes to out; the caller checked the size.
inline void Encode(const unsigned char* picture, std::uint32_t pictureSize, unsigned char* out) {
    std::memcpy(out, kMagic, sizeof(kMagic));
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(pictureSize >> (8 * i));
    for (std::uint32_t i = 0; i < pictureSize; ++i) out[kHeaderSize + i] = picture[i] ^ kXorByte;
}

// The picture length a stored form announces, after checking that it is one: the magic, a
// length within bounds and exactly that many bytes after the header. kOk or kNotStored.
inline std::int32_t PictureSize(const unsigned char* stored, std::uint32_t storedSize,
                                std::uint32_t* pictureSize) {
    if (storedSize < kHeaderSize || std::memcmp(stored, kMagic, sizeof(kMagic)) != 0) return kNotStored;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(stored[4 + i]) << (8 * i);
    if (n > kMaxPictureSize || n != storedSize - kHeaderSize) return kNotStored;
    *pictureSize = n;
    return kOk;
}

// Writes the picture of a checked stored form to out (PictureSize bytes).
inline void DecodeChecked(const unsigned char* stored, std::uint32_t pictureSize, unsigned char* out) {
    for (std::uint32_t i = 0; i < pictureSize; ++i) out[i] = stored[kHeaderSize + i] ^ kXorByte;
}

// Conveniences for tests.
inline std::vector<unsigned char> Encode(const std::vector<unsigned char>& picture) {
    std::vector<unsigned char> out(StoredSize(static_cast<std::uint32_t>(picture.size())));
    if (!out.empty()) Encode(picture.data(), static_cast<std::uint32_t>(picture.size()), out.data());
    return out;
}

// False when stored is not a stored form.
inline bool Decode(const std::vector<unsigned char>& stored, std::vector<unsigned char>& picture) {
    std::uint32_t n = 0;
    if (stored.size() > kMaxPictureSize + kHeaderSize ||
        PictureSize(stored.data(), static_cast<std::uint32_t>(stored.size()), &n) != kOk) {
        return false;
    }
    picture.resize(n);
    DecodeChecked(stored.data(), n, picture.data());
    return true;
}

}  // namespace pj::companions::stored_form
