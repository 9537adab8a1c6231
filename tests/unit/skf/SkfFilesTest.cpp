// File storage on a soft key: the two naming schemes, creation on first write, deletion, and the
// short-read rule of the key information file.
#include <vector>

#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

using token::kOk;
using token::kTokenStepFailed;

// In the own scheme seal files 101 to 110 are numbered from 11, so 101 gives 101 - 90 = 11 and 110
// gives 20. The alternative scheme keeps the number itself and pads it to two digits, so 1 gives
// 01 and 105 stays 105.
TEST(SkfFileNames, BothSchemes) {
    EXPECT_EQ(CGMKeyOperator::OwnFileName(1), "VNFILE01");
    EXPECT_EQ(CGMKeyOperator::OwnFileName(101), "VNFILE11");
    EXPECT_EQ(CGMKeyOperator::OwnFileName(110), "VNFILE20");
    EXPECT_EQ(CGMKeyOperator::AlternativeFileName(1), "SKFFile01");
    EXPECT_EQ(CGMKeyOperator::AlternativeFileName(105), "SKFFile105");
}

TEST_F(GMKeyOperatorTest, ReadsFollowTheKeysSchemeAndWritesUseTheOwn) {
    StandardKey();
    // The key information file under its alternative name, with no VNFILE01 beside it, is what
    // makes the reads below look for SKFFile105.
    ASSERT_TRUE(builder().File("KEY1", "APP1", "SKFFile01", std::string(1024, '\0')));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "SKFFile105", "GIF89a-alternative"));
    SessionScope scope(Op());
    // The file calls by number work within a session that is already open, unlike calls such as
    // ReadKeyInfo or DeleteFile, which these tests use without a SessionScope.
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    std::uint32_t size = 0;
    ASSERT_EQ(Op().GetFileSize(105, &size), kOk);
    EXPECT_EQ(size, 18u);
    std::vector<unsigned char> buffer(size);
    ASSERT_EQ(Op().ReadContent(105, 0, size, buffer.data()), kOk);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "GIF89a-alternative");

    const std::string written = "stored";
    ASSERT_EQ(Op().WriteContent(static_cast<std::uint32_t>(written.size()), 105, 0,
                                reinterpret_cast<const unsigned char*>(written.data())),
              kOk);
    // File 105 was written under its own-scheme name, 105 - 90 = 15, as a new file. The
    // alternative file it was read from keeps its old content.
    std::string content;
    ASSERT_TRUE(FileContent("VNFILE15", &content));
    EXPECT_EQ(content, written);
    ASSERT_TRUE(FileContent("SKFFile105", &content));
    EXPECT_EQ(content, "GIF89a-alternative");
}

TEST_F(GMKeyOperatorTest, TheFirstListedKeyInformationFileDecidesTheScheme) {
    StandardKey();
    // A name from neither scheme comes first in the listing and must not influence the choice.
    ASSERT_TRUE(builder().File("KEY1", "APP1", "OTHER", "x"));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE01", std::string(1024, '\0')));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "SKFFile01", std::string(1024, '\0')));
    // The two contents differ in length, 3 bytes against 11, so the size alone shows which scheme
    // was used.
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE11", "own"));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "SKFFile101", "alternative"));
    SessionScope scope(Op());
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    std::uint32_t size = 0;
    ASSERT_EQ(Op().GetFileSize(101, &size), kOk);
    EXPECT_EQ(size, 3u);  // VNFILE01 is listed before SKFFile01
}

TEST_F(GMKeyOperatorTest, AnEmptyApplicationHasNoReadableFiles) {
    StandardKey();
    SessionScope scope(Op());
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    std::uint32_t size = 0;
    // Without a key information file no scheme can be chosen. GetFileSize reports this as 1, while
    // ReadContent reports kTokenStepFailed, so callers cannot test both for the same code.
    EXPECT_EQ(Op().GetFileSize(101, &size), 1);
    unsigned char buffer[8];
    EXPECT_EQ(Op().ReadContent(101, 0, sizeof(buffer), buffer), kTokenStepFailed);
}

TEST_F(GMKeyOperatorTest, AWriteCreatesAMissingFileAsLargeAsTheWrite) {
    FormattedKey();
    SessionScope scope(Op());
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    const std::vector<unsigned char> data(500, 0x42);
    // File 103 maps to VNFILE13, which does not exist on the formatted key. The new file gets the
    // 500 bytes of this write as its size, so a short first write leaves a short file.
    ASSERT_EQ(Op().WriteContent(500, 103, 0, data.data()), kOk);
    std::string content;
    ASSERT_TRUE(FileContent("VNFILE13", &content));
    EXPECT_EQ(content, std::string(500, 0x42));
}

TEST_F(GMKeyOperatorTest, DeletingAMissingFileSucceeds) {
    FormattedKey();
    // VNFILE14 does not exist at this point. The second deletion, after the file was added, shows
    // that the first success was not simply a call without effect on any file.
    EXPECT_EQ(Op().DeleteFile(104), kOk);
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE14", "picture"));
    EXPECT_EQ(Op().DeleteFile(104), kOk);
    EXPECT_FALSE(HasFile("VNFILE14"));
    EXPECT_EQ(control().OpenHandleCount(), 0u);
}

TEST_F(GMKeyOperatorTest, AShortKeyInformationFileFailsWhileAShortSealFileReads) {
    StandardKey();
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE01", std::string(1000, '\0')));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE12", std::string(1000, 'p')));
    token::KeyInfoRecord record{};
    // The key information file has to deliver all 1024 bytes, so 1000 bytes are an error even
    // though the driver could read them.
    EXPECT_EQ(Op().ReadKeyInfo(&record), kTokenStepFailed);

    SessionScope scope(Op());
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    std::vector<unsigned char> buffer(1024, 0);
    // For a seal file the number of bytes really read comes back here, and the caller must use it
    // instead of the 1024 asked for.
    std::uint32_t read = 0;
    ASSERT_EQ(Op().ReadContent(102, 0, 1024, buffer.data(), &read), kOk);
    EXPECT_EQ(read, 1000u);
}

TEST_F(GMKeyOperatorTest, AFailedWriteWithoutARememberedPinFailsWithoutSpendingARetry) {
    FormattedKey();
    // The first write is made to fail, and VerifyUserKeyPin was not called before, so the operator
    // has no PIN with which to log in again. It must then give up without SKF_VerifyPIN, since a
    // wrong attempt would use up one of the key's retries.
    ASSERT_EQ(control().FailCall("SKF_WriteFile", 1, SAR_FAIL), 0);
    SessionScope scope(Op());
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    const std::vector<unsigned char> image(1024, 0x11);
    control().ClearCallLog();
    EXPECT_EQ(Op().WriteContent(1024, 1, 0, image.data()), kTokenStepFailed);
    EXPECT_EQ(CountCalls("SKF_VerifyPIN"), 0);
    std::string content;
    ASSERT_TRUE(FileContent("VNFILE01", &content));
    EXPECT_EQ(content, std::string(1024, '\0'));
}

TEST_F(GMKeyOperatorTest, AFailedWholeFileWriteIsRetriedAfterReauthenticatingWithTheRememberedPin) {
    FormattedKey();
    // This leaves the PIN remembered in the operator and is the one difference in setup from the
    // test above.
    ASSERT_EQ(Op().VerifyUserKeyPin("123456"), kOk);
    ASSERT_EQ(control().FailCall("SKF_WriteFile", 1, SAR_FAIL), 0);
    SessionScope scope(Op());
    ASSERT_EQ(scope.ConnectAndOpen(), kOk);
    const std::vector<unsigned char> image(1024, 0x22);
    // Clearing the log here leaves out the first PIN check, so the count of 1 below is the login
    // made between the failed write and its repeat.
    control().ClearCallLog();
    EXPECT_EQ(Op().WriteContent(1024, 1, 0, image.data()), kOk);
    EXPECT_EQ(CountCalls("SKF_VerifyPIN"), 1);
    std::string content;
    ASSERT_TRUE(FileContent("VNFILE01", &content));
    EXPECT_EQ(content, std::string(1024, 0x22));
}

TEST_F(GMKeyOperatorTest, AFailedFieldWriteNeverReplacesTheKeyInformationFile) {
    FormattedKey();
    ASSERT_EQ(Op().VerifyUserKeyPin("123456"), kOk);
    ASSERT_EQ(control().FailCall("SKF_WriteFile", 1, SAR_FAIL), 0);
    // One byte is written here, not the whole file. A repeat that created the file anew would
    // leave it as large as the write, a single byte, so even with a remembered PIN the field write
    // must fail and the file must keep its 1024 bytes.
    EXPECT_EQ(Op().WriteLockFlag('Y'), kTokenStepFailed);
    std::string content;
    ASSERT_TRUE(FileContent("VNFILE01", &content));
    EXPECT_EQ(content.size(), 1024u);
}

TEST_F(GMKeyOperatorTest, FreeSpaceAndSerialComeFromTheDeviceInformation) {
    StandardKey();
    softkey::store::DeviceRecord device;
    ASSERT_EQ(builder().store().LoadDevice("KEY1", device), softkey::store::Status::Ok);
    device.freeSpaceOverride = 777;
    ASSERT_EQ(builder().store().SaveDevice(device), softkey::store::Status::Ok);
    std::uint32_t freeSpace = 0;
    ASSERT_EQ(Op().GetFreeSize(&freeSpace), kOk);
    EXPECT_EQ(freeSpace, 777u);
    char serial[64];
    // Filling the buffer first makes the string comparison depend on a terminator written by
    // ReadSerial, which the text fields of the key information file do not get.
    std::memset(serial, 'x', sizeof(serial));
    ASSERT_EQ(Op().ReadSerial(serial), kOk);
    EXPECT_STREQ(serial, "HT0000000001");
}

class NoEnumFilesDriver : public GMKeyOperatorTest {
    // Selects a driver without file listing. Reads need the listing to find out which naming
    // scheme the key uses, so they fail here, while the presence and PIN checks do not depend on
    // it.
    std::string Variant() const override { return "softskf_no_enumfiles"; }
};

TEST_F(NoEnumFilesDriver, EveryFileReadFailsWhilePresenceAndPinWork) {
    FormattedKey();
    token::KeyInfoRecord record{};
    EXPECT_EQ(Op().ReadKeyInfo(&record), kTokenStepFailed);
    unsigned char flag = 0;
    EXPECT_EQ(Op().ReadBioFlag(&flag), kTokenStepFailed);
    std::vector<unsigned char> picture(100);
    std::uint32_t length = 100;
    EXPECT_EQ(Op().ReadSealData(101, picture.data(), &length), kTokenStepFailed);
    EXPECT_EQ(Op().IsExist(), kOk);
    EXPECT_EQ(Op().VerifyUserKeyPin("123456"), kOk);
}

}  // namespace
}  // namespace pj::skf
