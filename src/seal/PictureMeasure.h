// How large a seal prints: its picture's size in pixels taken at the screen's logical
// resolution, one picture pixel to one screen pixel, in hundredths of a millimetre.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Platform.h"

namespace pj::seal {

struct PrintedSize {
    double width;   // hundredths of a millimetre
    double height;
};

// The arithmetic alone. The operations run in a fixed order, each rounded to a double: the
// stored values are truncated, so the last bits decide them and a shorter formula would differ.
PrintedSize PrintedSizeOf(int pixelWidth, int pixelHeight, const platform::ScreenMetrics& screen);

// "pic.dat" in the temporary folder; "pic.dat" alone when there is no folder; empty when the
// path would not fit the 260 bytes a Windows path has.
std::string PictureFilePath();

// Writes the picture to the picture file and measures it on the current screen. Never fails:
// a picture that does not decode prints 0 x 0. The size comes from the bytes themselves, so a
// picture file that could not be rewritten is never what is measured.
PrintedSize MeasurePicture(const unsigned char* picture, std::size_t length);

}  // namespace pj::seal
