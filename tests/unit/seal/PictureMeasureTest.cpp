// The platform's picture decoder and the picture file, on whichever build runs the test: GIF
// pictures made here, bytes that are no picture, and the file in the temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "seal/PictureMeasure.h"
#include "SealFixture.h"

namespace pj::seal {
namespace {

// The sizes are lopsided both ways (3x700, 640x2), so a decoder that swaps width and height fails.
// 264, 640 and 700 do not fit in one byte, so both bytes of GIF's little-endian 16-bit sizes
// count.
TEST(DecodePictureSize, ReadsTheSizeOfAGifFromItsBytes) {
    const struct {
        int width;
        int height;
    } cases[] = {{1, 1}, {96, 96}, {264, 100}, {3, 700}, {640, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bytes gif = pj::testing::MakeGif(c.width, c.height);
        // No picture measures -1, so a decoder that returns true without writing its outputs is
        // caught.
        int width = -1;
        int height = -1;
        EXPECT_TRUE(platform::DecodePictureSize(gif.data(), gif.size(), &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(DecodePictureSize, BytesThatAreNoPictureMeasureZeroByZero) {
    // The cut pictures come from a valid GIF. Its first 6 bytes are signature and version; 19
    // bytes add the 7-byte screen descriptor and a 6-byte palette of two colours. Those 19 already
    // state 96x96, so a decoder that reads only the header would wrongly succeed.
    const Bytes gif = pj::testing::MakeGif(96, 96);
    const std::string text = "this is no picture at all";
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"text", Bytes(text.begin(), text.end())},
        {"signature only", Bytes(gif.begin(), gif.begin() + 6)},
        {"header and palette, no image", Bytes(gif.begin(), gif.begin() + 19)},
        {"one byte", Bytes(1, 'G')},
        {"zeros", Bytes(4096, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A failure has to write 0 to both outputs, not just leave them alone; starting from -1
        // tells the two apart.
        int width = -1;
        int height = -1;
        EXPECT_FALSE(platform::DecodePictureSize(c.bytes.data(), c.bytes.size(), &width, &height));
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    int width = -1;
    int height = -1;
    // With no bytes at all, the null pointer must give the same false and 0 by 0.
    EXPECT_FALSE(platform::DecodePictureSize(nullptr, 0, &width, &height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// Gives each test its own scratch folder, named after the test, so that a pic.dat left by one test
// cannot satisfy another.
struct PictureFile : ::testing::Test {
    std::string scratch;
    // A pointer, because the folder is known only in SetUp; destroying the fixture after each test
    // ends the redirection.
    std::unique_ptr<TemporaryFolderAt> temporaryFolder;
    void SetUp() override {
        scratch = pj::testing::ScratchFolder(pj::testing::CurrentTestName("picture-"));
        temporaryFolder = std::make_unique<TemporaryFolderAt>(scratch);
    }
    // Built from scratch and not from PictureFilePath, so a file written to the wrong place is
    // noticed.
    std::string Path() const { return scratch + "/pic.dat"; }
};

TEST_F(PictureFile, LivesInTheTemporaryFolder) {
    EXPECT_EQ(PictureFilePath(), platform::TemporaryFolder() + "pic.dat");
    // The name is appended with no separator, so TemporaryFolder must end in one. Without it a
    // folder "/tmp/x" would give the file name "xpic.dat", which this line catches.
    EXPECT_EQ(std::filesystem::path(PictureFilePath()).filename().string(), "pic.dat");
}

TEST_F(PictureFile, HoldsTheLastPictureByteForByte) {
    const Bytes large = pj::testing::MakeGif(264, 100);
    const Bytes small = pj::testing::MakeGif(3, 7);
    // Only the side effect matters here: measuring also writes the bytes to the picture file.
    MeasurePicture(large.data(), large.size());
    EXPECT_EQ(ReadFileBytes(Path()), large);
    // A shorter picture leaves nothing of the longer one behind.
    MeasurePicture(small.data(), small.size());
    EXPECT_EQ(ReadFileBytes(Path()), small);
}

TEST_F(PictureFile, BytesThatAreNoPictureMeasureZeroAndAreStillWritten) {
    // The text begins with "GIF", so looking at the first three letters is not enough to reject
    // it.
    const std::string text = "GIF? no, just text";
    const Bytes bytes(text.begin(), text.end());
    const PrintedSize size = MeasurePicture(bytes.data(), bytes.size());
    EXPECT_EQ(size.width, 0.0);
    EXPECT_EQ(size.height, 0.0);
    EXPECT_EQ(ReadFileBytes(Path()), bytes);
}

TEST_F(PictureFile, APictureFileThatCannotBeWrittenDoesNotStopTheMeasurement) {
    // A folder where the file should be: no file can be created there.
    std::filesystem::create_directory(Path());
    const Bytes gif = pj::testing::MakeGif(100, 100);
    const PrintedSize size = MeasurePicture(gif.data(), gif.size());
    // Computed from the screen the build reports, so the test holds on any screen.
    const PrintedSize expected = PrintedSizeOf(100, 100, platform::CurrentScreenMetrics());
    EXPECT_EQ(size.width, expected.width);
    EXPECT_EQ(size.height, expected.height);
    // The two equalities would also hold if everything came out as 0; this rules that out.
    EXPECT_GT(size.width, 0.0);
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

}  // namespace
}  // namespace pj::seal
