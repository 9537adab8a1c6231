// The Huada driver's keys by number: connection, handles, serial and space.
#include <climits>
#include <cstring>

#include "HuadaDriverFixture.h"

namespace pj::testing {
namespace {

using namespace softkey::hs;

using FileKeys = HuadaDriverTest;

TEST_F(FileKeys, EachNumberIsAKeyOfItsOwn) {
    ASSERT_TRUE(builder().FileKey(0, "HD-ZERO", "111111", 4096));
    ASSERT_TRUE(builder().FileKey(2, "HD-TWO", "222222", 2048));
    HSHANDLE zero = Connect(0);
    HSHANDLE two = Connect(2);
    ASSERT_NE(zero, two);
    char serial[kMaxSerialBytes];
    ASSERT_EQ(HS_OK, hd().HSGetSerial(zero, serial));
    EXPECT_STREQ("HD-ZERO", serial);
    ASSERT_EQ(HS_OK, hd().HSGetSerial(two, serial));
    EXPECT_STREQ("HD-TWO", serial);
    std::uint32_t total = 0;
    ASSERT_EQ(HS_OK, hd().HSGetTotalSize(two, &total));
    EXPECT_EQ(2048u, total);

    ASSERT_EQ(HS_OK, hd().HSCreateFile(zero, 7, 0, 0, 0, 100));
    EXPECT_EQ(100u, SizeOf(zero, 7));
    HSRESULT rc = HS_OK;
    SizeOf(two, 7, &rc);
    EXPECT_EQ(HS_ERR_FILE_NOT_FOUND, rc) << "files belong to their key";
    EXPECT_EQ(HS_ERR_PIN_INCORRECT, hd().HSVerifyUserPin(two, "111111")) << "and so does the PIN";
    EXPECT_EQ(HS_OK, hd().HSVerifyUserPin(two, "222222"));

    EXPECT_EQ(2u, HandlesOpened());
    EXPECT_EQ(HS_OK, hd().HSDisconnectDev(zero));
    EXPECT_EQ(HS_OK, hd().HSDisconnectDev(two));
    EXPECT_EQ(0u, HandlesOpened());
}

TEST_F(FileKeys, AbsentNumbersFailToConnectAndLeaveNoHandle) {
    ASSERT_TRUE(builder().FileKey(1, "HD-ONE", "111111"));
    for (std::int32_t number : {0, 2, 3, 4, 100, -1, INT_MIN, INT_MAX}) {
        HSHANDLE dev = &dev;
        EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSConnectDev(number, &dev)) << number;
        EXPECT_EQ(nullptr, dev) << number;
    }
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSConnectDev(1, nullptr));
    EXPECT_EQ(0u, HandlesOpened());

    ASSERT_EQ(0, hd().SetStore(FreshDir(CurrentTestName() + "_empty").c_str()));
    HSHANDLE dev = nullptr;
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSConnectDev(1, &dev)) << "another store, other keys";
}

TEST_F(FileKeys, StaleForeignAndNullHandlesAreRefusedByEveryEntry) {
    StandardKey();
    HSHANDLE stale = Connect();
    ASSERT_EQ(HS_OK, hd().HSDisconnectDev(stale));
    int local = 0;
    std::uint32_t n = 16;
    char buf[kMaxSerialBytes];
    for (HSHANDLE h : {stale, static_cast<HSHANDLE>(&local), static_cast<HSHANDLE>(nullptr)}) {
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSDisconnectDev(h));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSErase(h));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSCreateFile(h, 1, 0, 0, 0, 16));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSWriteFile(h, 1, buf, 4));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSReadFile(h, 1, buf, &n));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSDeleteFile(h, 1));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSVerifyUserPin(h, "123456"));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSGetSerial(h, buf));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSGetTotalSize(h, &n));
        EXPECT_EQ(HS_ERR_INVALID_HANDLE, hd().HSGetFreeSize(h, &n));
    }
    EXPECT_EQ(6u, RetriesLeft()) << "a refused handle costs no PIN try";
    EXPECT_TRUE(builder().FileKeyFiles(0).empty());
}

// The store is read at every call: a key removed is gone for a handle already open, one made
// later is there at the next connection.
TEST_F(FileKeys, AKeyPulledOutIsSeenByTheNextCall) {
    StandardKey();
    HSHANDLE dev = Connect();
    ASSERT_TRUE(builder().RemoveFileKey(0));
    std::uint32_t size = 0;
    char serial[kMaxSerialBytes];
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSGetSerial(dev, serial));
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSGetFreeSize(dev, &size));
    EXPECT_EQ(HS_ERR_NO_DEVICE, hd().HSCreateFile(dev, 1, 0, 0, 0, 16));
    EXPECT_EQ(HS_OK, hd().HSDisconnectDev(dev)) << "the handle still goes";

    ASSERT_TRUE(builder().FileKey(0, "HD-AGAIN", "654321"));
    dev = Connect();
    ASSERT_EQ(HS_OK, hd().HSGetSerial(dev, serial));
    EXPECT_STREQ("HD-AGAIN", serial);
    hd().HSDisconnectDev(dev);
}

TEST_F(FileKeys, TheSerialIsShortNulTerminatedText) {
    const std::string longest(softkey::store::kMaxFileKeySerial, 'S');
    ASSERT_TRUE(builder().FileKey(0, longest, "123456"));
    ASSERT_TRUE(builder().FileKey(1, "", "123456"));
    EXPECT_FALSE(builder().FileKey(2, longest + "S", "123456")) << "longer serials are refused when made";
    struct Case {
        std::int32_t number;
        std::string serial;
    } cases[] = {{0, longest}, {1, ""}};
    for (const Case& c : cases) {
        HSHANDLE dev = Connect(c.number);
        char buf[1024];
        std::memset(buf, 'x', sizeof buf);
        ASSERT_EQ(HS_OK, hd().HSGetSerial(dev, buf));
        EXPECT_EQ(c.serial, std::string(buf));
        EXPECT_EQ('x', buf[c.serial.size() + 1]) << "nothing written past the NUL";
        EXPECT_LE(c.serial.size() + 1, kMaxSerialBytes);
        EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSGetSerial(dev, nullptr));
        hd().HSDisconnectDev(dev);
    }
}

TEST_F(FileKeys, SpaceQueriesNeedAnAnswerVariable) {
    StandardKey();
    HSHANDLE dev = Connect();
    std::uint32_t total = 0, free = 0;
    ASSERT_EQ(HS_OK, hd().HSGetTotalSize(dev, &total));
    ASSERT_EQ(HS_OK, hd().HSGetFreeSize(dev, &free));
    EXPECT_EQ(8192u, total);
    EXPECT_EQ(8192u, free) << "a key without files";
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSGetTotalSize(dev, nullptr));
    EXPECT_EQ(HS_ERR_INVALID_PARAM, hd().HSGetFreeSize(dev, nullptr));
    hd().HSDisconnectDev(dev);
}

}  // namespace
}  // namespace pj::testing
