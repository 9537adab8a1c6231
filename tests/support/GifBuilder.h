// Small GIF pictures made in the test itself, so the same tests run on every build without
// picture files or an encoder library.
#pragma once

#include <vector>

namespace pj::testing {

// A complete GIF89a picture of width x height pixels: a two-colour global palette and one
// image covering the whole logical screen, every pixel colour 0, LZW-coded without compression.
std::vector<unsigned char> MakeGif(int width, int height);

}  // namespace pj::testing
