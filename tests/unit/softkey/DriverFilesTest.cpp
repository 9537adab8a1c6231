// Files through the driver: fixed sizes, short reads, rights, free space and listing order.
#include <atomic>
#include <cstring>
#include <thread>

#include "DriverFixture.h"
#include "store/Conf.h"
#include "store/Files.h"
#include "store/Store.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

// Each test starts with KEY1 and APP1 in the store, the device connected and the application open
// but with no PIN verified. Files created with rights 0xFF are therefore usable at once, while
// tests on narrower rights begin from the refused state.
class Files : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        StandardKey();
        // The device and application must already be in the store here, because connecting and
        // opening look them up by name.
        dev_ = Connect();
        app_ = Open(dev_);
    }
    void TearDown() override {
        // The device is disconnected while the driver still has its test state; the base class
        // resets that state next.
        skf().SKF_DisConnectDev(dev_);
        DriverTest::TearDown();
    }
    // Asks the driver anew on each call, so two calls around an operation show what it cost or
    // gave back.
    ULONG FreeSpace() {
        DEVINFO info;
        EXPECT_EQ(SAR_OK, skf().SKF_GetDevInfo(dev_, &info));
        return info.FreeSpace;
    }
    // Lists in two calls: the null buffer asks for the size in bytes, then a buffer of exactly
    // that size is filled. The same variable goes in as capacity and comes back as length. Names
    // keep the order the driver gave, which the ordering test relies on.
    std::vector<std::string> FileNames() {
        ULONG size = 0;
        EXPECT_EQ(SAR_OK, skf().SKF_EnumFiles(app_, nullptr, &size));
        std::vector<char> list(size);
        EXPECT_EQ(SAR_OK, skf().SKF_EnumFiles(app_, list.data(), &size));
        return SplitNameList(list.data(), size);
    }
    // Reads and answers the result code, with the bytes delivered in *out.
    ULONG Read(const char* name, ULONG offset, ULONG size, std::string* out, ULONG capacity = 256) {
        // One byte more than the driver is told about, preset to 0xEE. With a capacity of 9 the
        // buffer holds 10 bytes, and buf[9] must still be 0xEE after the call, whatever the result
        // code.
        std::vector<BYTE> buf(capacity + 1, 0xEE);
        ULONG len = capacity;
        ULONG rc = skf().SKF_ReadFile(app_, Text(name), offset, size, buf.data(), &len);
        // A failed read yields an empty string, because len then need not count delivered bytes: a
        // buffer that is too small gets the needed length back in it.
        if (out) out->assign(reinterpret_cast<const char*>(buf.data()), rc == SAR_OK ? len : 0);
        EXPECT_EQ(0xEE, buf[capacity]) << "read past the capacity";
        return rc;
    }
    DEVHANDLE dev_ = nullptr;
    HAPPLICATION app_ = nullptr;
};

TEST_F(Files, CreateWriteReadAndDescribe) {
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("VNFILE01"), 16, 0xFF, 0xFF));
    // Bytes 4 to 7 are written in a file of 16, so the read shows untouched bytes on both sides of
    // the data.
    ASSERT_EQ(SAR_OK, skf().SKF_WriteFile(app_, Text("VNFILE01"), 4, Data("abcd"), 4));
    std::string got;
    ASSERT_EQ(SAR_OK, Read("VNFILE01", 0, 16, &got));
    // The length is passed explicitly because the text begins with a null byte, where a plain
    // literal would end.
    EXPECT_EQ(std::string("\0\0\0\0abcd\0\0\0\0\0\0\0\0", 16), got) << "a new file holds zeros";

    FILEATTRIBUTE attr;
    // Presetting the structure exposes fields the driver leaves unwritten. It also shows a missing
    // terminator after the 8-byte name, since the string below would run on into 0xCC bytes.
    std::memset(&attr, 0xCC, sizeof attr);
    ASSERT_EQ(SAR_OK, skf().SKF_GetFileInfo(app_, Text("VNFILE01"), &attr));
    EXPECT_EQ(std::string("VNFILE01", 8), std::string(attr.FileName));
    EXPECT_EQ(16u, attr.FileSize);
    EXPECT_EQ(0xFFu, attr.ReadRights);
    EXPECT_EQ(0xFFu, attr.WriteRights);
}

TEST_F(Files, CreatingAnExistingFileFails) {
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("F"), 8, 0xFF, 0xFF));
    EXPECT_EQ(SAR_FILE_ALREADY_EXIST, skf().SKF_CreateFile(app_, Text("F"), 8, 0xFF, 0xFF));
    // A different size makes no difference: creation never replaces or resizes an existing file.
    EXPECT_EQ(SAR_FILE_ALREADY_EXIST, skf().SKF_CreateFile(app_, Text("F"), 4, 0xFF, 0xFF));
}

TEST_F(Files, FileNamesUpToThirtyTwoBytes) {
    const std::string longest(32, 'N');
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text(longest.c_str()), 1, 0xFF, 0xFF));
    FILEATTRIBUTE attr;
    ASSERT_EQ(SAR_OK, skf().SKF_GetFileInfo(app_, Text(longest.c_str()), &attr));
    // A 32-byte name fills the whole field and leaves no room for a terminating null, so the
    // length comes from the field and not from a search for the end.
    EXPECT_EQ(longest, std::string(attr.FileName, sizeof attr.FileName));
    const std::string tooLong(33, 'N');
    EXPECT_EQ(SAR_NAMELENERR, skf().SKF_CreateFile(app_, Text(tooLong.c_str()), 1, 0xFF, 0xFF));
    EXPECT_EQ(SAR_NAMELENERR, skf().SKF_CreateFile(app_, Text(""), 1, 0xFF, 0xFF));
    // Looking up an overlong name gives the ordinary answer for a missing file; only creation
    // reports the length itself.
    EXPECT_EQ(SAR_FILE_NOT_EXIST, skf().SKF_GetFileInfo(app_, Text(tooLong.c_str()), &attr));
}

TEST_F(Files, WritesMayNotPassTheFixedSize) {
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("F"), 16, 0xFF, 0xFF));
    // Longer than the largest size tried below, so even the refused writes name a source range
    // that exists.
    const std::vector<BYTE> data(32, 'w');
    // A write fits when offset plus size is at most 16, so 8+8 passes and 8+9 does not. The offset
    // must lie within the file even for an empty write: 16+0 passes, 17+0 fails. The last case
    // would wrap to 1 in 32-bit arithmetic and look as if it fitted.
    struct Case {
        ULONG offset, size, rc;
    } cases[] = {
        {0, 16, SAR_OK},           {8, 8, SAR_OK},           {15, 1, SAR_OK},       {16, 0, SAR_OK},
        {8, 9, SAR_INDATALENERR},  {0, 17, SAR_INDATALENERR}, {17, 0, SAR_INDATALENERR},
        {0xFFFFFFFFu, 2, SAR_INDATALENERR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, skf().SKF_WriteFile(app_, Text("F"), c.offset, const_cast<BYTE*>(data.data()), c.size))
            << c.offset << "+" << c.size;
    }
    EXPECT_EQ(SAR_FILE_NOT_EXIST, skf().SKF_WriteFile(app_, Text("NOPE"), 0, const_cast<BYTE*>(data.data()), 1));
    FILEATTRIBUTE attr;
    ASSERT_EQ(SAR_OK, skf().SKF_GetFileInfo(app_, Text("F"), &attr));
    EXPECT_EQ(16u, attr.FileSize) << "a refused write leaves the size alone";
}

TEST_F(Files, ReadsStopAtTheEndOfTheFile) {
    ASSERT_TRUE(builder().File("KEY1", "APP1", "TEN", "0123456789"));
    // A read delivers the smaller of the size asked for and what follows the offset: 10 bytes from
    // offset 6 of a 10-byte file give 4. Offset 10 is the end and succeeds with nothing, while 11
    // is an error. A buffer of 9 for 10 bytes is refused whole, not filled with a cut result.
    struct Case {
        ULONG offset, size, capacity, rc;
        const char* bytes;
    } cases[] = {
        {0, 10, 256, SAR_OK, "0123456789"},
        {6, 10, 256, SAR_OK, "6789"},        // short read: what exists, *pulOutLen says how much
        {0, 1024, 1024, SAR_OK, "0123456789"},
        {10, 5, 256, SAR_OK, ""},
        {3, 2, 256, SAR_OK, "34"},
        {11, 1, 256, SAR_INDATALENERR, ""},
        {0, 10, 9, SAR_BUFFER_TOO_SMALL, ""},
    };
    for (const Case& c : cases) {
        std::string got;
        EXPECT_EQ(c.rc, Read("TEN", c.offset, c.size, &got, c.capacity)) << c.offset << "," << c.size;
        EXPECT_EQ(c.bytes, got) << c.offset << "," << c.size;
    }
    // The zero capacity does not matter when the buffer is null. The answer is 10 - 6 = 4, not the
    // 100 asked for.
    ULONG len = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_ReadFile(app_, Text("TEN"), 6, 100, nullptr, &len));
    EXPECT_EQ(4u, len) << "a null buffer asks for the length a read would deliver";
    // One byte short of what is needed. The refusal replaces the 9 with 10, so a caller can retry
    // with the right size.
    len = 9;
    BYTE buf[16];
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf().SKF_ReadFile(app_, Text("TEN"), 0, 10, buf, &len));
    EXPECT_EQ(10u, len);
    EXPECT_EQ(SAR_FILE_NOT_EXIST, Read("NONE", 0, 1, nullptr));
}

TEST_F(Files, DeletingAMissingFileIsTheStandardCode) {
    // With the number spelled out, the check does not follow the named constant if that changes.
    EXPECT_EQ(0x0A000031u, skf().SKF_DeleteFile(app_, Text("VNFILE15")));
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("VNFILE15"), 4, 0xFF, 0xFF));
    EXPECT_EQ(SAR_OK, skf().SKF_DeleteFile(app_, Text("VNFILE15")));
    EXPECT_EQ(0x0A000031u, skf().SKF_DeleteFile(app_, Text("VNFILE15")));
    EXPECT_TRUE(FileNames().empty());
    // The new size differs from the deleted file's 4, so nothing of the old entry may stand in the
    // way.
    EXPECT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("VNFILE15"), 8, 0xFF, 0xFF)) << "and may be created anew";
}

TEST_F(Files, FreeSpaceShrinksAsFilesAreCreatedAndRefusesWhatDoesNotFit) {
    const ULONG start = FreeSpace();
    // The figure for the standard key before any file exists. Later amounts are exact byte counts
    // without rounding or overhead: 65536 - 1024 = 64512, and after 500 more, 64012.
    EXPECT_EQ(65536u, start);
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("A"), 1024, 0xFF, 0xFF));
    EXPECT_EQ(start - 1024, FreeSpace());
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("B"), 500, 0xFF, 0xFF));
    EXPECT_EQ(start - 1524, FreeSpace());
    // This asks for 64013 bytes with 64012 free. The refusal must use up nothing, or the next
    // file, which takes exactly the remaining 64012, would not fit.
    EXPECT_EQ(SAR_NO_ROOM, skf().SKF_CreateFile(app_, Text("BIG"), start - 1523, 0xFF, 0xFF));
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("REST"), start - 1524, 0xFF, 0xFF));
    EXPECT_EQ(0u, FreeSpace());
    ASSERT_EQ(SAR_OK, skf().SKF_DeleteFile(app_, Text("A")));
    EXPECT_EQ(1024u, FreeSpace());
}

TEST_F(Files, FreeSpaceSetByATestIsReportedAndEnforced) {
    // The record is loaded, changed and saved whole so that its other settings stay as they were.
    // The device is already connected, so the new figure must be picked up without reconnecting.
    softkey::store::DeviceRecord rec;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadDevice("KEY1", rec));
    rec.freeSpaceOverride = 100;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().SaveDevice(rec));
    EXPECT_EQ(100u, FreeSpace());
    // The limit is inclusive: one byte over is refused, and exactly 100 is accepted.
    EXPECT_EQ(SAR_NO_ROOM, skf().SKF_CreateFile(app_, Text("F"), 101, 0xFF, 0xFF));
    EXPECT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("F"), 100, 0xFF, 0xFF));
}

TEST_F(Files, ListedInCreationOrderSoATestDecidesWhichComesFirst) {
    // The names are not in alphabetical order, so a sorted listing, with SKFFile01 first, would
    // fail.
    for (const char* name : {"VNFILE01", "SKFFile01", "VNFILE11"}) {
        ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text(name), 1, 0xFF, 0xFF));
    }
    EXPECT_EQ((std::vector<std::string>{"VNFILE01", "SKFFile01", "VNFILE11"}), FileNames());
    // A file created again counts as new and moves to the end instead of regaining its old place.
    ASSERT_EQ(SAR_OK, skf().SKF_DeleteFile(app_, Text("VNFILE01")));
    ASSERT_EQ(SAR_OK, skf().SKF_CreateFile(app_, Text("VNFILE01"), 1, 0xFF, 0xFF));
    EXPECT_EQ((std::vector<std::string>{"SKFFile01", "VNFILE11", "VNFILE01"}), FileNames());
}

// A file whose attributes claim an absurd size or rights is damaged: the driver says there is
// no such file instead of allocating gigabytes for a 16-byte read.
TEST_F(Files, AbsurdSizesInTheStoreAreNoFile) {
    ASSERT_TRUE(builder().File("KEY1", "APP1", "F1", "0123456789abcdef"));
    // A second store object on the same directory, used to find the attribute file that is edited
    // behind the driver's back.
    softkey::store::Store store(root());
    const auto attr = store.FilePath("KEY1", "APP1", "F1") / "attr.conf";
    softkey::store::Conf original;
    ASSERT_TRUE(softkey::store::Conf::Load(attr, original));
    // The first size is 2^32, which would become 0 if cut to 32 bits; the second is the largest
    // 32-bit value. 16777217 is one byte over 16 MiB, so the accepted maximum is no higher than
    // that. 0x100 is the first value that does not fit in one byte of rights.
    for (const char* edit : {"size=0x100000000", "size=0xFFFFFFFF", "size=16777217", "read_rights=0x100"}) {
        const std::string text(edit);
        const std::size_t eq = text.find('=');
        // Starting from the intact attributes each time keeps exactly one setting wrong per round.
        softkey::store::Conf edited = original;
        ASSERT_TRUE(edited.Set(text.substr(0, eq), text.substr(eq + 1)));
        ASSERT_TRUE(edited.Save(attr));
        std::string got;
        EXPECT_EQ(SAR_FILE_NOT_EXIST, Read("F1", 0, 16, &got)) << edit;
        FILEATTRIBUTE info;
        EXPECT_EQ(SAR_FILE_NOT_EXIST, skf().SKF_GetFileInfo(app_, Text("F1"), &info)) << edit;
        // Listing must agree with reading and describing, so that a caller is not offered a name
        // it cannot open.
        EXPECT_TRUE(FileNames().empty()) << edit;
    }
    // Only the attributes were changed. With them restored the same handle reads the content
    // again, so the driver must not remember the earlier verdict.
    ASSERT_TRUE(original.Save(attr));
    std::string got;
    ASSERT_EQ(SAR_OK, Read("F1", 0, 16, &got));
    EXPECT_EQ("0123456789abcdef", got);
}

// A file replaced by a smaller one while it is read: each read delivers one version whole,
// never the old length over the new bytes (which read past the end of the new content).
TEST_F(Files, AFileReplacedWhileReadIsReadAsOneVersion) {
    const std::string big(4096, 'B');
    const std::string small(16, 'S');
    ASSERT_TRUE(builder().File("KEY1", "APP1", "F1", big));
    softkey::store::Store store(root());
    const auto dir = store.FilePath("KEY1", "APP1", "F1");
    // The two sets differ only in the size, 4096 against 16, so whichever is in place decides how
    // long a read should be.
    softkey::store::Conf attrBig, attrSmall;
    ASSERT_TRUE(softkey::store::Conf::Load(dir / "attr.conf", attrBig));
    attrSmall = attrBig;
    ASSERT_TRUE(attrSmall.Set("size", "16"));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Attributes first, then the content, as a person replacing the file by hand would.
        for (unsigned i = 0; !stop; ++i) {
            // The file starts out big, so the first round changes it. Between the two writes, size
            // and content disagree: size 16 over 4096 bytes of B gives 16 B, and size 4096 over 16
            // bytes of S gives those 16 followed by 4080 zeros.
            const bool toSmall = i % 2 == 0;
            (toSmall ? attrSmall : attrBig).Save(dir / "attr.conf");
            softkey::store::WriteAtomic(dir / "data", toSmall ? small : big);
        }
    });
    // Stops and joins the writer on every way out, including an ASSERT that returns early;
    // destroying a thread that is still joinable ends the process. It is declared after the flag
    // and the thread, so it is destroyed before them.
    struct Joined {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joined() {
            stop = true;
            thread.join();
        }
    } joined{stop, writer};
    int delivered = 0;
    for (int i = 0; i < 300; ++i) {
        std::string got;
        // The capacity must cover the big version; the default of 256 would have it refused as too
        // small.
        const ULONG rc = Read("F1", 0, 4096, &got, 4096);
        // Windows cannot open a file while a rename replaces it: the read fails whole then.
        if (rc == SAR_FILE_NOT_EXIST || rc == SAR_READFILEERR) continue;
        ASSERT_EQ(SAR_OK, rc) << i;
        ++delivered;
        ASSERT_TRUE(got.size() == 16 || got.size() == 4096) << got.size();
        // Either version's bytes, cut or zero-padded to the size read with; nothing else.
        for (char c : got) ASSERT_TRUE(c == 'B' || c == 'S' || c == '\0') << i;
    }
    // Skipped reads prove nothing, so at least one of the 300 must have succeeded.
    EXPECT_GT(delivered, 0);
}

TEST_F(Files, FilesProvisionedWhileOpenAreSeen) {
    // The same application handle is used before and after the file is added, so a listing
    // remembered from the first call would fail below.
    EXPECT_TRUE(FileNames().empty());
    ASSERT_TRUE(builder().File("KEY1", "APP1", "LATE", "hello"));
    EXPECT_EQ(std::vector<std::string>{"LATE"}, FileNames());
    std::string got;
    ASSERT_EQ(SAR_OK, Read("LATE", 0, 5, &got));
    EXPECT_EQ("hello", got);
}

TEST_F(Files, UserOnlyFilesNeedTheUserPinOnThisHandle) {
    ASSERT_TRUE(builder().File("KEY1", "APP1", "SECRET", "s3cr3t", 0, 0x10));
    std::string got;
    // Reading, writing and deleting are all refused before login. The full text read back later
    // shows that the refused write and delete changed nothing.
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, Read("SECRET", 0, 6, &got));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf().SKF_WriteFile(app_, Text("SECRET"), 0, Data("x"), 1));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf().SKF_DeleteFile(app_, Text("SECRET")));
    FILEATTRIBUTE attr;
    EXPECT_EQ(SAR_OK, skf().SKF_GetFileInfo(app_, Text("SECRET"), &attr)) << "its attributes are public";
    EXPECT_EQ(0x10u, attr.ReadRights);

    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    ASSERT_EQ(SAR_OK, Read("SECRET", 0, 6, &got));
    EXPECT_EQ("s3cr3t", got);
    EXPECT_EQ(SAR_OK, skf().SKF_WriteFile(app_, Text("SECRET"), 0, Data("S"), 1));

    // Only the application is closed and the device stays connected, so the login is tied to the
    // application handle. app_ takes the new handle because the old one is closed.
    ASSERT_EQ(SAR_OK, skf().SKF_CloseApplication(app_));
    app_ = Open(dev_);
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, Read("SECRET", 0, 6, &got)) << "closing forgets the login";
}

TEST_F(Files, AdministratorRightsNeedTheAdministratorPin) {
    ASSERT_TRUE(builder().File("KEY1", "APP1", "ADM", "a", 0, 0x01));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, Read("ADM", 0, 1, nullptr));
    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    // Logging in as the user succeeds but leaves this file as closed as before; only the
    // administrator login on the same handle opens it.
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, Read("ADM", 0, 1, nullptr)) << "the user PIN is not the administrator's";
    ULONG retry = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_VerifyPIN(app_, ADMIN_TYPE, Text("admin88"), &retry));
    EXPECT_EQ(SAR_OK, Read("ADM", 0, 1, nullptr));
}

TEST_F(Files, ApplicationCreateRightsDecideWhoMayCreateFiles) {
    HAPPLICATION created = nullptr;
    // The new application comes back already open, so its handle is used without a separate open
    // call, but creating it does not log anyone in. The 0x10 makes creating files depend on the
    // user PIN.
    ASSERT_EQ(SAR_OK, skf().SKF_CreateApplication(dev_, Text("GUARDED"), Text("adminpin"), 5, Text("userpin"), 5,
                                                  0x10, &created));
    HAPPLICATION again = nullptr;
    // A duplicate name is refused and hands out no handle, while the first handle stays usable for
    // the steps below.
    EXPECT_EQ(SAR_APPLICATION_EXISTS, skf().SKF_CreateApplication(dev_, Text("GUARDED"), Text("adminpin"), 5,
                                                                  Text("userpin"), 5, 0x10, &again));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf().SKF_CreateFile(created, Text("F"), 1, 0xFF, 0xFF));
    ULONG retry = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_VerifyPIN(created, USER_TYPE, Text("userpin"), &retry));
    // A right PIN reports the full number of tries, here the 5 given when the application was
    // created.
    EXPECT_EQ(5u, retry);
    EXPECT_EQ(SAR_OK, skf().SKF_CreateFile(created, Text("F"), 1, 0xFF, 0xFF));
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_EnumApplication(dev_, nullptr, &size));
    // The size counts each name with its null and one more null ending the list: 5 + 8 + 1 = 14.
    // The explicit length keeps the embedded nulls in the expected string.
    EXPECT_EQ(std::string("APP1\0GUARDED\0\0", 14).size(), size);
}

}  // namespace
}  // namespace pj::testing
