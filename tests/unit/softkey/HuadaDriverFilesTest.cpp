// Numbered files of fixed size on a Huada key: create, size, read, write, delete, erase, and
// the free space that the files take.
#include <filesystem>

#include "HuadaDriverFixture.h"

namespace pj::testing {
namespace {

using namespace softkey::hs;

class Files : public HuadaDriverTest {
protected:
    void SetUp() override {
        HuadaDriverTest::SetUp();
        StandardKey();
        dev_ = Connect();
    }
    void TearDown() override {
        hd().HSDisconnectDev(dev_);
        HuadaDriverTest::TearDown();
    }
    HSHANDLE dev() const { return dev_; }

    // The names in the key's files folder: a write under way must leave no temporary file.
    std::vector<std::string> FolderNames() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(builder().fileKeys().KeyPath(0) / "files")) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

private:
    HSHANDLE dev_ = nullptr;
};

TEST_F(Files, ACreatedFileHasItsSizeAndZerosUntilWritten) {
    ASSERT_EQ(HS_OK, hd().HSCreateFile(dev(), 1, 0, 0, 0, 1024));
    EXPECT_EQ(1024u, SizeOf(dev(), 1));
    EXPECT_EQ(std::string(1024, '\0'), ReadAll(dev(), 1));

    std::string whole(1024, '\0');
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 7);
    ASSERT_EQ(HS_OK, hd().HSWriteFile(dev(), 1, whole.data(), 1024));
    EXPECT_EQ(whole, ReadAll(dev(), 1));
    std::string stored;
    ASSERT_TRUE(builder().ReadFileKeyFile(0, 1, stored));
    EXPECT_EQ(whole, stored);

    // A shorter write starts at the first byte and leaves the rest.
    ASSERT_EQ(HS_OK, hd().HSWriteFile(dev(), 1, "abc", 3));
    EXPECT_EQ("abc" + whole.substr(3), ReadAll(dev(), 1));
    EXPECT_EQ(HS_OK, hd().HSWriteFile(dev(), 1, nullptr, 0)) << "an empty write changes nothing";
    EXPECT_EQ(std::vector<std::string>{"1"}, FolderNames());
}

TEST_F(Files, CreationRefusals) {
    ASSERT_EQ(HS_OK, hd().HSCreateFile(dev(), 101, 0, 0, 0, 8000));
    struct Case {
        std::int32_t file, r1, r2, r3;
        std::uint32_t size;
        HSRESULT rc;
        const char* why;
    } cases[] = {
        {101, 0, 0, 0, 10, HS_ERR_FILE_EXISTS, "an existing number"},
        {102, 0, 0, 0, 193, HS_ERR_NO_ROOM, "one byte more than is free"},
        {102, 0, 0, 0, 0, HS_ERR_INVALID_PARAM, "size 0"},
        {-1, 0, 0, 0, 10, HS_ERR_INVALID_PARAM, "a negative number"},
        {65536, 0, 0, 0, 10, HS_ERR_INVALID_PARAM, "a number past 65535"},
        {102, 1, 0, 0, 10, HS_ERR_INVALID_PARAM, "reserved argument 1"},
        {102, 0, 1, 0, 10, HS_ERR_INVALID_PARAM, "reserved argument 2"},
        {102, 0, 0, 1, 10, HS_ERR_INVALID_PARAM, "reserved argument 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, hd().HSCreateFile(dev(), c.file, c.r1, c.r2, c.r3, c.size)) << c.why;
    }
    ASSERT_EQ(1u, builder().FileKeyFiles(0).size()) << "no refusal made a file";
    EXPECT_EQ(8000u, SizeOf(dev(), 101)) << "nor changed one";
    EXPECT_EQ(HS_OK, hd().HSCreateFile(dev(), 102, 0, 0, 0, 192)) << "exactly what is free";
    EXPECT_EQ(HS_ERR_NO_ROOM, hd().HSCreateFile(dev(), 0, 0, 0, 0, 1)) << "a full key takes no file";
}

TEST_F(Files, AWriteBeyondTheSizeFailsAndChangesNothing) {
    ASSERT_EQ(HS_OK, hd().HSCreateFile(dev(), 1, 0, 0, 0, 16));
    ASSERT_EQ(HS_OK, hd().HSWriteFile(dev(), 1, "0123456789abcdef", 16));
    const std::string big(17, 'B');
    EXPECT_EQ(HS_ERR_OUT_OF_RANGE, hd().HSWriteFile(dev(), 1, big.data(), 17));
    EXPECT_EQ("0123456789abcdef", ReadAll(dev(), 1));
    EXPECT_EQ(HS_ERR_FILE_NOT_FOUND, hd().HSWriteFile(dev(), 2, "x", 1)) << "a write never makes a file";
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSWriteFile(dev(), 1, nullptr, 4));
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSWriteFile(dev(), 70000, "x", 1));
    EXPECT_EQ(1u, builder().FileKeyFiles(0).size());
}

TEST_F(Files, AReadNeedsABufferForTheWholeFileAndReportsTheSize) {
    ASSERT_TRUE(builder().FileKeyFile(0, 5, "seal picture"));
    struct Case {
        std::uint32_t capacity;
        HSRESULT rc;
    } cases[] = {{0, HS_ERR_BUFFER_TOO_SMALL}, {11, HS_ERR_BUFFER_TOO_SMALL}, {12, HS_OK}, {4096, HS_OK}};
    for (const Case& c : cases) {
        std::string buf(4096, '#');
        std::uint32_t len = c.capacity;
        EXPECT_EQ(c.rc, hd().HSReadFile(dev(), 5, buf.data(), &len)) << c.capacity;
        EXPECT_EQ(12u, len) << "the file's size, whatever the buffer";
        EXPECT_EQ(c.rc == HS_OK ? std::string("seal picture") : std::string(12, '#'), buf.substr(0, 12));
        EXPECT_EQ('#', buf[12]) << "nothing past the file";
    }
    std::uint32_t len = 77;
    EXPECT_EQ(HS_ERR_FILE_NOT_FOUND, hd().HSReadFile(dev(), 6, nullptr, &len));
    EXPECT_EQ(77u, len);
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSReadFile(dev(), 5, nullptr, nullptr));
}

TEST_F(Files, DeleteAndEraseFreeTheSpace) {
    for (std::int32_t file : {1, 101, 102}) ASSERT_EQ(HS_OK, hd().HSCreateFile(dev(), file, 0, 0, 0, 1000));
    EXPECT_EQ(8192u - 3000u, FreeSize(dev()));
    ASSERT_EQ(HS_OK, hd().HSDeleteFile(dev(), 101));
    HSRESULT rc = HS_OK;
    SizeOf(dev(), 101, &rc);
    EXPECT_EQ(HS_ERR_FILE_NOT_FOUND, rc);
    EXPECT_EQ(8192u - 2000u, FreeSize(dev()));
    EXPECT_EQ(HS_ERR_FILE_NOT_FOUND, hd().HSDeleteFile(dev(), 101));
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSDeleteFile(dev(), -5));

    ASSERT_EQ(HS_OK, hd().HSErase(dev()));
    EXPECT_TRUE(builder().FileKeyFiles(0).empty());
    EXPECT_EQ(8192u, FreeSize(dev()));
    EXPECT_EQ(HS_OK, hd().HSErase(dev())) << "erasing an empty key";
    char serial[kMaxSerialBytes];
    ASSERT_EQ(HS_OK, hd().HSGetSerial(dev(), serial));
    EXPECT_STREQ("HD0000000001", serial) << "the serial survives an erase";
    EXPECT_EQ(HS_OK, hd().HSVerifyUserPin(dev(), "123456")) << "and so does the PIN";
}

// Free space is total space less the sizes of the files, step by step.
TEST_F(Files, FreeSpaceShrinksAsFilesAreMade) {
    struct Step {
        std::int32_t file;
        std::uint32_t size;  // 0: delete the file
        HSRESULT rc;
        std::uint32_t freeAfter;
    } steps[] = {
        {1, 1024, HS_OK, 7168}, {101, 5000, HS_OK, 2168}, {102, 2169, HS_ERR_NO_ROOM, 2168},
        {102, 2168, HS_OK, 0},  {103, 1, HS_ERR_NO_ROOM, 0}, {101, 0, HS_OK, 5000},
        {103, 1, HS_OK, 4999},
    };
    for (const Step& s : steps) {
        HSRESULT rc = s.size ? hd().HSCreateFile(dev(), s.file, 0, 0, 0, s.size) : hd().HSDeleteFile(dev(), s.file);
        EXPECT_EQ(s.rc, rc) << s.file << " " << s.size;
        EXPECT_EQ(s.freeAfter, FreeSize(dev())) << s.file << " " << s.size;
    }
    std::uint32_t total = 0;
    ASSERT_EQ(HS_OK, hd().HSGetTotalSize(dev(), &total));
    EXPECT_EQ(8192u, total) << "total space stays";
}

}  // namespace
}  // namespace pj::testing
