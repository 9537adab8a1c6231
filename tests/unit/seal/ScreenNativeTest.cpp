// What only the native build has: screen metrics from PJ_SCREEN and a temporary folder whose
// path can be longer than a Windows path.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"
#include "seal/PictureMeasure.h"
#include "SealFixture.h"

namespace pj::platform {
// Found by argument-dependent lookup from the expectations below.
bool operator==(const ScreenMetrics& a, const ScreenMetrics& b) {
    return a.width == b.width && a.height == b.height && a.dpiX == b.dpiX && a.dpiY == b.dpiY;
}
std::ostream& operator<<(std::ostream& out, const ScreenMetrics& s) {
    return out << s.width << "x" << s.height << "@" << s.dpiX << "x" << s.dpiY;
}
}  // namespace pj::platform

namespace pj::seal {
namespace {

TEST(ScreenMetrics, ComeFromPjScreenOrAreTheCommonDefault) {
    const platform::ScreenMetrics fallback{1024, 768, 96, 96};
    const struct {
        const char* value;
        platform::ScreenMetrics screen;
    } cases[] = {
        {nullptr, fallback},
        {"800x600@96", {800, 600, 96, 96}},
        {"1024x768@96x120", {1024, 768, 96, 120}},
        {"1920x1080@144", {1920, 1080, 144, 144}},
        {"", fallback},
        {"800x600", fallback},
        {"800x600@", fallback},
        {"0x600@96", fallback},
        {"800x600@0", fallback},
        {"800x600@96x", fallback},
        {"800x600@96x0", fallback},
        {"800x600@96 ", fallback},
        {"800X600@96", fallback},
        {"-800x600@96", fallback},
        {"99999999999x600@96", fallback},
        {"wide", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        pj::testing::SetEnvironment("PJ_SCREEN", c.value);
        EXPECT_EQ(platform::CurrentScreenMetrics(), c.screen);
    }
    pj::testing::SetEnvironment("PJ_SCREEN", nullptr);
}

TEST(PictureFileNative, AFolderTooLongForAWindowsPathGetsNoPictureFile) {
    const std::string folder = "/tmp/" + std::string(260, 'x');
    TemporaryFolderAt temporary(folder);
    EXPECT_EQ(PictureFilePath(), "");
    // Measuring still works: it never needed the file.
    pj::testing::SetEnvironment("PJ_SCREEN", "800x600@96");
    const Bytes gif = pj::testing::MakeGif(96, 96);
    EXPECT_EQ(MeasurePicture(gif.data(), gif.size()).width, 2540.0);
    pj::testing::SetEnvironment("PJ_SCREEN", nullptr);
}

TEST(PictureFileNative, TheLongestFolderThatFitsIsUsed) {
    // Folder, "pic.dat" and the NUL fill the 260 bytes exactly.
    const std::string folder = "/tmp/" + std::string(260 - 5 - 1 - 7 - 1, 'y') + "/";
    TemporaryFolderAt temporary(folder);
    EXPECT_EQ(PictureFilePath().size(), 259u);
}

}  // namespace
}  // namespace pj::seal
