// Small GIF pictures made in the test itself through the GIF library, so the same tests run on
// every build without picture files.
#pragma once

#include <vector>

namespace pj::testing {

// A complete GIF89a picture of width x height pixels: a two-colour global palette (black,
// white) and one image covering the whole logical screen, every pixel colour 0, in the literal
// coding (no compression, so the file grows with the picture).
std::vector<unsigned char> MakeGif(int width, int height);

}  // namespace pj::testing
