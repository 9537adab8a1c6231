// The store's own logic: key=value files, folder names, PIN records and file bookkeeping.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/Conf.h"
#include "store/Containers.h"
#include "store/FileKeyStore.h"
#include "store/Files.h"
#include "store/Names.h"
#include "store/Pin.h"
#include "store/Store.h"
#include "support/TestName.h"

namespace {

using namespace softkey;
using namespace softkey::store;
namespace fs = std::filesystem;

std::string Scratch(const std::string& name) {
    fs::path dir = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

TEST(Conf, ParsesWhatItWritesAndSkipsNoise) {
    Conf c;
    ASSERT_TRUE(c.Set("label", "a=b=c"));
    ASSERT_TRUE(c.Set("gbk", "\xB2\xE2\xCA\xD4"));
    c.SetNumber("size", 1024);
    Conf back = Conf::Parse("# comment\r\n\nnoequals\n=novalue\n" + c.Text());
    EXPECT_EQ("a=b=c", back.GetOr("label", ""));
    EXPECT_EQ("\xB2\xE2\xCA\xD4", back.GetOr("gbk", ""));
    EXPECT_EQ(1024u, back.NumberOr("size", 0));
    EXPECT_FALSE(back.Get("noequals"));
    EXPECT_EQ(c.Text(), back.Text());
}

TEST(Conf, RefusesLineBreaksInValuesAndKeys) {
    Conf c;
    EXPECT_FALSE(c.Set("k", "a\nb"));
    EXPECT_FALSE(c.Set("k", "a\rb"));
    EXPECT_FALSE(c.Set("k=x", "v"));
    EXPECT_FALSE(c.Set("", "v"));
    EXPECT_EQ("", c.Text());
}

TEST(Conf, ParseNumber) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0", true, 0},          {"65536", true, 65536},   {"0x10", true, 16},  {"0xFF", true, 255},
        {"0x", false, 0},        {"", false, 0},           {"12a", false, 0},   {"-1", false, 0},
        {"18446744073709551615", true, UINT64_MAX},        {"18446744073709551616", false, 0},
    };
    for (const Case& c : cases) {
        auto v = ParseNumber(c.text);
        EXPECT_EQ(c.ok, v.has_value()) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(c.value, *v) << c.text;
        }
    }
}

TEST(Names, EncodeKeepsPlainNamesAndEscapesTheRest) {
    struct Case {
        std::string name, folder;
    } cases[] = {
        {"KEY1", "KEY1"},
        {"VNFILE01", "VNFILE01"},
        {"a b", "a%20b"},
        {".hidden", "%2Ehidden"},
        {"a.b", "a.b"},
        {"x/y\\z:", "x%2Fy%5Cz%3A"},
        {"\xB2\xE2", "%B2%E2"},
        {"100%", "100%25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.folder, EncodeName(c.name)) << c.name;
        std::string back;
        EXPECT_TRUE(DecodeName(c.folder, back)) << c.folder;
        EXPECT_EQ(c.name, back);
    }
}

TEST(Names, DecodeRejectsFoldersEncodeCannotMake) {
    for (const char* folder : {"", "%2", "%", "%zz", "%2e", "a b", ".tmp", "x%4"}) {
        std::string name;
        EXPECT_FALSE(DecodeName(folder, name)) << folder;
    }
}

TEST(Names, ValidName) {
    EXPECT_TRUE(ValidName("A", 1));
    EXPECT_TRUE(ValidName(std::string(32, 'F'), 32));
    EXPECT_FALSE(ValidName(std::string(33, 'F'), 32));
    EXPECT_FALSE(ValidName("", 32));
    EXPECT_FALSE(ValidName("a\tb", 32));
    EXPECT_FALSE(ValidName(std::string("a\0b", 3), 32));
}

TEST(Pin, MatchesOnlyThePinItWasMadeFrom) {
    PinRecord rec;
    ASSERT_TRUE(MakePin("123456", 5, rec));
    EXPECT_EQ(5u, rec.maxRetries);
    EXPECT_EQ(5u, rec.retriesLeft);
    EXPECT_TRUE(PinMatches(rec, "123456"));
    EXPECT_FALSE(PinMatches(rec, "123457"));
    EXPECT_FALSE(PinMatches(rec, "12345"));
    EXPECT_FALSE(PinMatches(rec, ""));

    PinRecord again;
    ASSERT_TRUE(MakePin("123456", 5, again));
    EXPECT_NE(rec.salt, again.salt) << "each PIN gets its own salt";
    EXPECT_NE(rec.hash, again.hash);
}

TEST(Pin, RecordSurvivesConfAndHoldsNoPinText) {
    PinRecord rec;
    ASSERT_TRUE(MakePin("739251", 3, rec));
    rec.retriesLeft = 1;
    Conf c;
    WritePin(c, "user", rec);
    EXPECT_EQ(std::string::npos, c.Text().find("739251"));
    PinRecord back;
    ASSERT_TRUE(ReadPin(Conf::Parse(c.Text()), "user", back));
    EXPECT_EQ(1u, back.retriesLeft);
    EXPECT_EQ(3u, back.maxRetries);
    EXPECT_TRUE(PinMatches(back, "739251"));
    EXPECT_FALSE(ReadPin(c, "admin", back));
}

class StoreFiles : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_unique<Store>(Scratch(pj::testing::CurrentTestName()));
        DeviceRecord d;
        d.name = "KEY1";
        d.serial = "S1";
        d.totalSpace = 1000;
        ASSERT_EQ(Status::Ok, store_->CreateDevice(d));
        AppRecord a;
        a.name = "APP1";
        ASSERT_TRUE(MakePin("1111", 3, a.user));
        ASSERT_TRUE(MakePin("2222", 3, a.admin));
        ASSERT_EQ(Status::Ok, store_->CreateApp("KEY1", a));
    }
    Status Create(const std::string& name, std::uint32_t size, const std::string& content = "") {
        FileRecord f;
        f.name = name;
        f.size = size;
        return store_->CreateFile("KEY1", "APP1", f, Bytes(content.begin(), content.end()));
    }
    std::uint32_t Free() {
        DeviceRecord d;
        EXPECT_EQ(Status::Ok, store_->LoadDevice("KEY1", d));
        return store_->FreeSpace(d);
    }
    std::unique_ptr<Store> store_;
};

// A store file edited by hand or damaged may claim any number. What would drive an allocation,
// a loop or a narrowing is refused as damaged when read, never clamped or cut.
TEST_F(StoreFiles, AbsurdNumbersInStoreFilesAreRefusedAsDamaged) {
    ASSERT_EQ(Status::Ok, Create("F1", 16, "sixteen bytes..."));
    ContainerRecord c;
    c.name = "C1";
    c.type = KeyType::Rsa;
    c.bits = 1024;
    ASSERT_EQ(Status::Ok, store_->CreateContainer("KEY1", "APP1", c));
    const fs::path dev = store_->DevicePath("KEY1") / "device.conf";
    const fs::path app = store_->AppPath("KEY1", "APP1") / "app.conf";
    const fs::path file = store_->FilePath("KEY1", "APP1", "F1") / "attr.conf";
    const fs::path con = store_->ContainerPath("KEY1", "APP1", "C1") / "container.conf";
    struct Case {
        const fs::path* conf;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {&file, "size", "0x100000000"},     // 4 GiB: was clamped to 0xFFFFFFFF and allocated
        {&file, "size", "0xFFFFFFFF"},
        {&file, "size", "16777217"},
        {&file, "size", "18446744073709551615"},
        {&file, "read_rights", "0x100"},
        {&file, "write_rights", "0x1FF"},
        {&dev, "total_space", "0x100000000"},
        {&dev, "free_space", "4294967296"},
        {&app, "create_file_rights", "256"},
        {&app, "user.iterations", "4294967296"},  // was cut to 0
        {&app, "user.iterations", "4294967295"},
        {&app, "user.iterations", "1000001"},
        {&app, "admin.iterations", "0"},
        {&app, "user.max_retries", "256"},
        {&app, "user.max_retries", "0x100000006"},  // was cut to 6
        {&con, "bits", "0x100000400"},            // was clamped
        {&con, "bits", "16385"},
    };
    for (const Case& k : cases) {
        Conf original;
        ASSERT_TRUE(Conf::Load(*k.conf, original));
        Conf edited = original;
        ASSERT_TRUE(edited.Set(k.key, k.value));
        ASSERT_TRUE(edited.Save(*k.conf));
        const std::string what = std::string(k.key) + "=" + k.value;

        DeviceRecord d;
        AppRecord a;
        FileRecord f;
        ContainerRecord cr;
        Bytes content;
        if (k.conf == &dev) {
            EXPECT_EQ(Status::Corrupt, store_->LoadDevice("KEY1", d)) << what;
        } else if (k.conf == &app) {
            EXPECT_EQ(Status::Corrupt, store_->LoadApp("KEY1", "APP1", a)) << what;
        } else if (k.conf == &file) {
            EXPECT_EQ(Status::Corrupt, store_->LoadFile("KEY1", "APP1", "F1", f)) << what;
            EXPECT_EQ(Status::Corrupt, store_->ReadFileData("KEY1", "APP1", "F1", content)) << what;
            EXPECT_TRUE(content.size() <= 16) << what;
        } else {
            EXPECT_EQ(Status::Corrupt, store_->LoadContainer("KEY1", "APP1", "C1", cr)) << what;
        }
        ASSERT_TRUE(original.Save(*k.conf));
    }
    // Restored, everything loads again; the bounds themselves are accepted.
    Conf bounds;
    ASSERT_TRUE(Conf::Load(app, bounds));
    ASSERT_TRUE(bounds.Set("user.max_retries", "255"));
    ASSERT_TRUE(bounds.Save(app));
    AppRecord a;
    ASSERT_EQ(Status::Ok, store_->LoadApp("KEY1", "APP1", a));
    EXPECT_EQ(255u, a.user.maxRetries);
    FileRecord f;
    EXPECT_EQ(Status::Ok, store_->LoadFile("KEY1", "APP1", "F1", f));
    EXPECT_EQ(16u, f.size);
}

// The data file is read no further than the fixed size, however large it has grown.
TEST_F(StoreFiles, ADataFileLargerThanItsSizeIsReadOnlyToTheSize) {
    ASSERT_EQ(Status::Ok, Create("F1", 4, "abcd"));
    ASSERT_TRUE(WriteAtomic(store_->FilePath("KEY1", "APP1", "F1") / "data", std::string(100000, 'x')));
    Bytes content;
    FileRecord record;
    ASSERT_EQ(Status::Ok, store_->ReadFileData("KEY1", "APP1", "F1", content, &record));
    EXPECT_EQ(Bytes(4, 'x'), content);
    EXPECT_EQ(4u, record.size);
    EXPECT_EQ("F1", record.name);
}

TEST(StoreFilesBounded, ReadWholeStopsAtTheBound) {
    const fs::path dir = Scratch(pj::testing::CurrentTestName());
    const fs::path path = dir / "f";
    ASSERT_TRUE(WriteAtomic(path, std::string("0123456789")));
    struct Case {
        std::size_t max;
        ReadResult result;
        std::size_t size;
    };
    for (const Case& c : {Case{0, ReadResult::TooLong, 0}, Case{9, ReadResult::TooLong, 9},
                          Case{10, ReadResult::Ok, 10}, Case{11, ReadResult::Ok, 10},
                          Case{1u << 20, ReadResult::Ok, 10}}) {
        Bytes out;
        EXPECT_EQ(c.result, ReadWhole(path, out, c.max)) << c.max;
        EXPECT_EQ(c.size, out.size()) << c.max;
    }
    Bytes out;
    EXPECT_EQ(ReadResult::Failed, ReadWhole(dir / "missing", out, 10));
}

// A Huada key file grown past any key's size, or a total space past 32 bits, is damaged;
// nothing reads it whole or narrows it.
TEST(FileKeyStoreBounds, OversizedFilesAndAbsurdNumbersAreDamaged) {
    FileKeyStore store(Scratch(pj::testing::CurrentTestName()));
    FileKeyRecord key;
    key.number = 1;
    key.serial = "HD1";
    ASSERT_TRUE(MakePin("1111", 3, key.user));
    ASSERT_EQ(Status::Ok, store.CreateKey(key));
    ASSERT_EQ(Status::Ok, store.CreateFile(1, 7, 64));
    ASSERT_EQ(Status::NoRoom, store.CreateFile(1, 8, kMaxStoreFileSize + 1));
    ASSERT_TRUE(WriteAtomic(store.FilePath(1, 7), Bytes(kMaxStoreFileSize + 1, 0)));
    std::uint32_t size = 0;
    EXPECT_EQ(Status::Corrupt, store.FileSize(1, 7, size));
    Bytes content;
    EXPECT_EQ(Status::Corrupt, store.ReadFile(1, 7, content));
    EXPECT_TRUE(content.empty());
    std::vector<FileKeyFile> files;
    EXPECT_EQ(Status::Corrupt, store.ListFiles(1, files));
    ASSERT_TRUE(WriteAtomic(store.FilePath(1, 7), Bytes(kMaxStoreFileSize, 0)));
    EXPECT_EQ(Status::Ok, store.FileSize(1, 7, size));
    EXPECT_EQ(kMaxStoreFileSize, size);

    const fs::path conf = store.KeyPath(1) / "key.conf";
    Conf original;
    ASSERT_TRUE(Conf::Load(conf, original));
    for (const char* edit : {"total_space=0x100000000", "user.iterations=0", "user.iterations=0x1000007D0",
                             "user.max_retries=0x100000003"}) {
        const std::string text(edit);
        Conf edited = original;
        ASSERT_TRUE(edited.Set(text.substr(0, text.find('=')), text.substr(text.find('=') + 1)));
        ASSERT_TRUE(edited.Save(conf));
        FileKeyRecord back;
        EXPECT_EQ(Status::Corrupt, store.LoadKey(1, back)) << edit;
    }
    ASSERT_TRUE(original.Save(conf));
    FileKeyRecord back;
    EXPECT_EQ(Status::Ok, store.LoadKey(1, back));
}

// Conf files and certificates are read within a bound, not whole whatever their size.
TEST_F(StoreFiles, HugeConfAndCertificateFilesAreNotReadWhole) {
    ContainerRecord c;
    c.name = "C1";
    c.type = KeyType::Sm2;
    ASSERT_EQ(Status::Ok, store_->CreateContainer("KEY1", "APP1", c));
    ASSERT_EQ(Status::Ok, store_->SaveCertificate("KEY1", "APP1", "C1", true, Bytes{0x30, 0x00}));
    Bytes cert;
    ASSERT_EQ(Status::Ok, store_->LoadCertificate("KEY1", "APP1", "C1", true, cert));
    ASSERT_TRUE(
        WriteAtomic(store_->ContainerPath("KEY1", "APP1", "C1") / "sign.cer", Bytes(kMaxStoreFileSize + 1, 0x30)));
    EXPECT_EQ(Status::Corrupt, store_->LoadCertificate("KEY1", "APP1", "C1", true, cert));
    EXPECT_TRUE(cert.empty());

    const fs::path dev = store_->DevicePath("KEY1") / "device.conf";
    std::string text;
    ASSERT_TRUE(ReadWhole(dev, text));
    ASSERT_TRUE(WriteAtomic(dev, text + "label=" + std::string(2u << 20, 'x') + "\n"));
    DeviceRecord d;
    EXPECT_NE(Status::Ok, store_->LoadDevice("KEY1", d));
    ASSERT_TRUE(WriteAtomic(dev, text));
    EXPECT_EQ(Status::Ok, store_->LoadDevice("KEY1", d));
}

TEST_F(StoreFiles, FreeSpaceShrinksByEachFixedSizeAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(1000u, Free());
    ASSERT_EQ(Status::Ok, Create("A", 600, "abc"));
    EXPECT_EQ(400u, Free());
    EXPECT_EQ(Status::NoRoom, Create("B", 401));
    ASSERT_EQ(Status::Ok, Create("B", 400));
    EXPECT_EQ(0u, Free());
    ASSERT_EQ(Status::Ok, store_->DeleteFile("KEY1", "APP1", "A"));
    EXPECT_EQ(600u, Free());
}

TEST_F(StoreFiles, FreeSpaceOverrideWinsUntilCleared) {
    DeviceRecord d;
    ASSERT_EQ(Status::Ok, store_->LoadDevice("KEY1", d));
    d.freeSpaceOverride = 10;
    ASSERT_EQ(Status::Ok, store_->SaveDevice(d));
    EXPECT_EQ(10u, Free());
    EXPECT_EQ(Status::NoRoom, Create("A", 11));
    d.freeSpaceOverride.reset();
    ASSERT_EQ(Status::Ok, store_->SaveDevice(d));
    EXPECT_EQ(1000u, Free());
}

TEST_F(StoreFiles, ContentIsZeroPaddedToTheFixedSizeAndWritesStayInside) {
    ASSERT_EQ(Status::Ok, Create("F", 8, "abc"));
    Bytes data;
    ASSERT_EQ(Status::Ok, store_->ReadFileData("KEY1", "APP1", "F", data));
    EXPECT_EQ((Bytes{'a', 'b', 'c', 0, 0, 0, 0, 0}), data);
    const std::uint8_t xy[] = {'x', 'y'};
    EXPECT_EQ(Status::Ok, store_->WriteFileData("KEY1", "APP1", "F", 6, xy, 2));
    EXPECT_EQ(Status::OutOfRange, store_->WriteFileData("KEY1", "APP1", "F", 7, xy, 2));
    EXPECT_EQ(Status::OutOfRange, store_->WriteFileData("KEY1", "APP1", "F", 0xFFFFFFFFu, xy, 2));
    ASSERT_EQ(Status::Ok, store_->ReadFileData("KEY1", "APP1", "F", data));
    EXPECT_EQ((Bytes{'a', 'b', 'c', 0, 0, 0, 'x', 'y'}), data);
    EXPECT_EQ(Status::Exists, Create("F", 8));
    EXPECT_EQ(Status::BadValue, Create("G", 2, "abc"));
}

TEST_F(StoreFiles, ListsInCreationOrderAndIgnoresHalfMadeEntries) {
    for (const char* name : {"Z", "A", "M"}) ASSERT_EQ(Status::Ok, Create(name, 1));
    fs::create_directories(store_->FilePath("KEY1", "APP1", "HALF"));  // a folder without attr.conf
    std::vector<FileRecord> files;
    ASSERT_EQ(Status::Ok, store_->ListFiles("KEY1", "APP1", files));
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    EXPECT_EQ((std::vector<std::string>{"Z", "A", "M"}), names);

    ASSERT_EQ(Status::Ok, store_->DeleteFile("KEY1", "APP1", "A"));
    ASSERT_EQ(Status::Ok, Create("A", 1));
    ASSERT_EQ(Status::Ok, store_->ListFiles("KEY1", "APP1", files));
    names.clear();
    for (const auto& f : files) names.push_back(f.name);
    EXPECT_EQ((std::vector<std::string>{"Z", "M", "A"}), names);
}

TEST_F(StoreFiles, RejectsBadNamesAndMissingParents) {
    EXPECT_EQ(Status::BadName, Create(std::string(33, 'N'), 1));
    EXPECT_EQ(Status::BadName, Create("", 1));
    FileRecord f;
    f.name = "X";
    EXPECT_EQ(Status::NotFound, store_->CreateFile("KEY1", "NOAPP", f));
    EXPECT_EQ(Status::NotFound, store_->CreateFile("NOKEY", "APP1", f));
    EXPECT_EQ(Status::NotFound, store_->DeleteFile("KEY1", "APP1", "X"));
}

TEST(StoreDevices, CreationOrderPresenceAndRemoval) {
    Store store(Scratch("StoreDevices"));
    for (const char* name : {"ZED", "ALPHA"}) {
        DeviceRecord d;
        d.name = name;
        d.serial = std::string("SN-") + name;
        ASSERT_EQ(Status::Ok, store.CreateDevice(d));
    }
    DeviceRecord dup;
    dup.name = "ZED";
    EXPECT_EQ(Status::Exists, store.CreateDevice(dup));
    DeviceRecord longSerial;
    longSerial.name = "LONG";
    longSerial.serial = std::string(33, '9');
    EXPECT_EQ(Status::BadValue, store.CreateDevice(longSerial));

    std::vector<DeviceRecord> devices;
    ASSERT_EQ(Status::Ok, store.ListDevices(devices));
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("ZED", devices[0].name);
    EXPECT_EQ("ALPHA", devices[1].name);
    EXPECT_EQ("SN-ALPHA", devices[1].serial);
    EXPECT_TRUE(devices[1].present);

    ASSERT_EQ(Status::Ok, store.RemoveDevice("ZED"));
    ASSERT_EQ(Status::Ok, store.ListDevices(devices));
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ("ALPHA", devices[0].name);
}

TEST(StoreFilesAtomic, WriteReplacesAndLeavesNoTemporaryBehind) {
    std::string dir = Scratch("StoreFilesAtomic");
    fs::path target = fs::path(dir) / "x.conf";
    ASSERT_TRUE(WriteAtomic(target, std::string("one")));
    ASSERT_TRUE(WriteAtomic(target, std::string("two")));
    std::string text;
    ASSERT_TRUE(ReadWhole(target, text));
    EXPECT_EQ("two", text);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(1, entries);
}

}  // namespace
