/*
 * Turns a picture's bytes into the size it prints at, and keeps a copy of them in a temporary
 * file. MeasurePicture drives the work: it writes the file, decodes the pixel size from memory,
 * then passes that and the current screen metrics to PrintedSizeOf. The written file is not read
 * back here.
 */
#include "seal/PictureMeasure.h"

#include "diag/Trace.h"

namespace pj::seal {

namespace {
constexpr double kMillimetresPerInch = 25.4;
constexpr double kHundredthsPerMillimetre = 100.0;
constexpr std::size_t kPathBufferSize = 260;
constexpr char kPictureFileName[] = "pic.dat";
}  // namespace

// At 1920 pixels and 96 dpi the screen is 508 mm wide, about 3.78 pixels per mm, so a 96-pixel
// picture gives about 2540.
PrintedSize PrintedSizeOf(int pixelWidth, int pixelHeight, const platform::ScreenMetrics& screen) {
    const double cx = screen.width;
    const double cy = screen.height;
    // Pixels per millimetre across, then down, by way of the screen's size in millimetres.
    double tX = cx / screen.dpiX;
    tX = tX * kMillimetresPerInch;
    const double pX = cx / tX;
    double tY = cy / screen.dpiY;
    tY = tY * kMillimetresPerInch;
    const double pY = cy / tY;
    PrintedSize size{};
    size.width = (pixelWidth / pX) * kHundredthsPerMillimetre;
    size.height = (pixelHeight / pY) * kHundredthsPerMillimetre;
    return size;
}

std::string PictureFilePath() {
    std::string path = platform::TemporaryFolder() + kPictureFileName;
    // The extra 1 is the terminating NUL, so the longest path returned has 259 characters.
    if (path.size() + 1 > kPathBufferSize) return std::string();
    return path;
}

PrintedSize MeasurePicture(const unsigned char* picture, std::size_t length) {
    const std::string path = PictureFilePath();
    if (!path.empty()) {
        diag::Trace(path.c_str());
        platform::WriteWholeFile(path, picture, length);
    }

    int width = 0;
    int height = 0;
    if (!platform::DecodePictureSize(picture, length, &width, &height)) {
        width = 0;
        height = 0;
    }
    const PrintedSize size = PrintedSizeOf(width, height, platform::CurrentScreenMetrics());
    diag::TraceFormat(512, "CUsbKeyFactory::GetSealInfo--------------::%f::%f", size.width, size.height);
    return size;
}

}  // namespace pj::seal
