// Devices, name lists, device information and handle checking of the driver, loaded by path.
#include <cstring>
#include <functional>

#include "DriverFixture.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

using Devices = DriverTest;

std::string List(const char* data, ULONG size) { return std::string(data, size); }

TEST_F(Devices, NoStoreMeansAnEmptyListOfTwoNuls) {
    skf().SetStore(nullptr);
    SetEnvironment("SOFTKEY_STORE", nullptr);
    SetEnvironment(StoreEnvName("softskf").c_str(), nullptr);
    ULONG size = 99;
    ASSERT_EQ(SAR_OK, skf().SKF_EnumDev(1, nullptr, &size));
    EXPECT_EQ(2u, size);
    char list[8];
    std::memset(list, 'x', sizeof list);
    ULONG cap = sizeof list;
    ASSERT_EQ(SAR_OK, skf().SKF_EnumDev(1, list, &cap));
    EXPECT_EQ(std::string("\0\0", 2), List(list, cap));

    DEVHANDLE dev = reinterpret_cast<DEVHANDLE>(1);
    EXPECT_NE(SAR_OK, skf().SKF_ConnectDev(Text("KEY1"), &dev));
    EXPECT_EQ(nullptr, dev);
}

TEST_F(Devices, EmptyStoreListsNothing) {
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(SAR_OK, skf().Devices(names));
    EXPECT_TRUE(names.empty());
}

// Every listing entry follows one convention: names NUL-terminated one after another, one more
// NUL at the end, a null buffer asks the size, a short buffer is refused with the size needed.
TEST_F(Devices, NameListConventionOfEveryListingEntry) {
    ASSERT_TRUE(builder().Device("ZED", "S1"));
    ASSERT_TRUE(builder().Device("ALPHA", "S2"));
    ASSERT_TRUE(builder().App("ZED", "SECOND", "1111"));
    ASSERT_TRUE(builder().App("ZED", "FIRST", "1111"));
    ASSERT_TRUE(builder().File("ZED", "SECOND", "F2", "x"));
    ASSERT_TRUE(builder().File("ZED", "SECOND", "F1", "y"));
    ASSERT_TRUE(builder().Container("ZED", "SECOND", "C2", softkey::store::KeyType::Empty, false));
    ASSERT_TRUE(builder().Container("ZED", "SECOND", "C1", softkey::store::KeyType::Empty, false));
    DEVHANDLE dev = Connect("ZED");
    HAPPLICATION app = Open(dev, "SECOND");

    struct Lister {
        const char* what;
        std::function<ULONG(LPSTR, ULONG*)> call;
        std::string expected;  // creation order, not alphabetical
    } listers[] = {
        {"SKF_EnumDev", [&](LPSTR b, ULONG* s) { return skf().SKF_EnumDev(1, b, s); }, std::string("ZED\0ALPHA\0\0", 11)},
        {"SKF_EnumApplication", [&](LPSTR b, ULONG* s) { return skf().SKF_EnumApplication(dev, b, s); },
         std::string("SECOND\0FIRST\0\0", 14)},
        {"SKF_EnumFiles", [&](LPSTR b, ULONG* s) { return skf().SKF_EnumFiles(app, b, s); },
         std::string("F2\0F1\0\0", 7)},
        {"SKF_EnumContainer", [&](LPSTR b, ULONG* s) { return skf().SKF_EnumContainer(app, b, s); },
         std::string("C2\0C1\0\0", 7)},
    };
    for (const Lister& l : listers) {
        SCOPED_TRACE(l.what);
        const ULONG needed = static_cast<ULONG>(l.expected.size());
        ULONG size = 0;
        ASSERT_EQ(SAR_OK, l.call(nullptr, &size));
        EXPECT_EQ(needed, size);

        std::vector<char> buf(needed + 4, 'x');
        size = needed - 1;
        EXPECT_EQ(SAR_BUFFER_TOO_SMALL, l.call(buf.data(), &size));
        EXPECT_EQ(needed, size);
        EXPECT_EQ('x', buf[0]) << "nothing written into a short buffer";

        size = static_cast<ULONG>(buf.size());
        ASSERT_EQ(SAR_OK, l.call(buf.data(), &size));
        EXPECT_EQ(needed, size);
        EXPECT_EQ(l.expected, List(buf.data(), size));

        EXPECT_EQ(SAR_INVALIDPARAMERR, l.call(buf.data(), nullptr));
    }
    EXPECT_EQ(SAR_OK, skf().SKF_CloseApplication(app));
    EXPECT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev));
}

TEST_F(Devices, EmptyApplicationListsAreTwoNulsToo) {
    ASSERT_TRUE(builder().Device("KEY1", "S1"));
    DEVHANDLE dev = Connect();
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_EnumApplication(dev, nullptr, &size));
    EXPECT_EQ(2u, size);
    HAPPLICATION app = nullptr;
    EXPECT_EQ(SAR_APPLICATION_NOT_EXISTS, skf().SKF_OpenApplication(dev, Text("APP1"), &app));
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, StoreIsReadAgainAtEveryEnumerationAndConnection) {
    std::vector<std::string> names;
    ASSERT_EQ(SAR_OK, skf().Devices(names));
    EXPECT_TRUE(names.empty());
    DEVHANDLE dev = nullptr;
    EXPECT_NE(SAR_OK, skf().SKF_ConnectDev(Text("LATE"), &dev));

    ASSERT_TRUE(builder().Device("LATE", "S9"));
    ASSERT_EQ(SAR_OK, skf().Devices(names));
    EXPECT_EQ(std::vector<std::string>{"LATE"}, names);
    dev = Connect("LATE");
    ASSERT_NE(nullptr, dev);
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, AbsentDevicesAreListedOnlyWhenAllAreAsked) {
    ASSERT_TRUE(builder().Device("IN", "S1"));
    ASSERT_TRUE(builder().Device("OUT", "S2"));
    softkey::store::DeviceRecord out;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadDevice("OUT", out));
    out.present = false;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().SaveDevice(out));

    std::vector<std::string> names;
    ASSERT_EQ(SAR_OK, skf().Devices(names, 1));
    EXPECT_EQ(std::vector<std::string>{"IN"}, names);
    ASSERT_EQ(SAR_OK, skf().Devices(names, 0));
    EXPECT_EQ((std::vector<std::string>{"IN", "OUT"}), names);
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_ConnectDev(Text("OUT"), &dev));
}

TEST_F(Devices, ConnectRefusesUnknownNamesAndNullArguments) {
    StandardKey();
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_ConnectDev(Text("KEY2"), &dev));
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_ConnectDev(Text(""), &dev));
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_ConnectDev(Text(std::string(300, 'K').c_str()), &dev));
    EXPECT_EQ(SAR_INVALIDPARAMERR, skf().SKF_ConnectDev(nullptr, &dev));
    EXPECT_EQ(SAR_INVALIDPARAMERR, skf().SKF_ConnectDev(Text("KEY1"), nullptr));
    EXPECT_EQ(0u, HandlesOpened());
}

TEST_F(Devices, DeviceInformationAtTheOffsetsAProductReads) {
    softkey::store::DeviceRecord rec;
    rec.name = "KEY1";
    rec.serial = "HT0000000001";
    rec.manufacturer = "Soft Maker";
    rec.label = "LABEL-1";
    rec.totalSpace = 40000;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().CreateDevice(rec));
    ASSERT_TRUE(builder().App("KEY1", "APP1", "123456"));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "F", "", 1000));
    DEVHANDLE dev = Connect();

    unsigned char raw[sizeof(DEVINFO) + 16];
    std::memset(raw, 0xCC, sizeof raw);
    ASSERT_EQ(SAR_OK, skf().SKF_GetDevInfo(dev, reinterpret_cast<DEVINFO*>(raw)));
    EXPECT_EQ(0xCC, raw[sizeof(DEVINFO)]) << "nothing written past the record";
    EXPECT_STREQ("HT0000000001", reinterpret_cast<const char*>(raw + 162));
    std::uint32_t free = 0, total = 0;
    std::memcpy(&free, raw + 220, 4);
    std::memcpy(&total, raw + 216, 4);
    EXPECT_EQ(39000u, free);
    EXPECT_EQ(40000u, total);
    const DEVINFO* info = reinterpret_cast<const DEVINFO*>(raw);
    EXPECT_STREQ("Soft Maker", info->Manufacturer);
    EXPECT_STREQ("LABEL-1", info->Label);
    EXPECT_EQ(1, info->Version.major);
    EXPECT_EQ(SGD_SM3 | SGD_SHA1 | SGD_SHA256, info->AlgHashCap);
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, SerialOfThirtyTwoCharactersFillsTheFieldWithoutNul) {
    const std::string serial(32, '7');
    ASSERT_TRUE(builder().Device("KEY1", serial));
    DEVHANDLE dev = Connect();
    DEVINFO info;
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(SAR_OK, skf().SKF_GetDevInfo(dev, &info));
    EXPECT_EQ(serial, std::string(info.SerialNumber, sizeof info.SerialNumber));
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, DeviceTakenOutOfTheStoreIsReportedRemoved) {
    StandardKey();
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().RemoveDevice("KEY1"));
    DEVINFO info;
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_GetDevInfo(dev, &info));
    ULONG size = 0;
    EXPECT_EQ(SAR_DEVICE_REMOVED, skf().SKF_EnumFiles(app, nullptr, &size));
    EXPECT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev)) << "a removed key can still be disconnected";
}

TEST_F(Devices, DisconnectClosesEverythingOpenedUnderTheDevice) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "C1", softkey::store::KeyType::Empty, false));
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    HCONTAINER con = OpenContainer(app, "C1");
    HANDLE hash = nullptr;
    ASSERT_EQ(SAR_OK, skf().SKF_DigestInit(dev, SGD_SHA256, nullptr, nullptr, 0, &hash));
    EXPECT_EQ(4u, HandlesOpened());
    ASSERT_EQ(SAR_OK, skf().SKF_DisConnectDev(dev));
    EXPECT_EQ(0u, HandlesOpened());
    ULONG type = 0, size = 0;
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_GetContainerType(con, &type));
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_EnumFiles(app, nullptr, &size));
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_DigestUpdate(hash, Data("x"), 1));
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_DisConnectDev(dev));
}

// Null, stale, foreign and wrong-kind handles are all refused without touching them.
TEST_F(Devices, EveryHandleIsCheckedBeforeUse) {
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "C1", softkey::store::KeyType::Empty, false));
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    HCONTAINER con = OpenContainer(app, "C1");
    DEVHANDLE closedDev = Connect();
    ASSERT_EQ(SAR_OK, skf().SKF_DisConnectDev(closedDev));
    int local = 0;
    void* foreign = &local;

    char buf[64];
    ULONG len = sizeof buf;
    DEVINFO info;
    FILEATTRIBUTE attr;
    ECCSIGNATUREBLOB sig;
    ECCPUBLICKEYBLOB ecc{};
    RSAPUBLICKEYBLOB rsa{};
    HANDLE out = nullptr;
    ULONG retry = 0;
    BYTE digest[32] = {};
    struct Entry {
        const char* what;
        std::function<ULONG(void*)> call;
        void* valid;  // a live handle of the kind the entry wants
    } entries[] = {
        {"DisConnectDev", [&](void* h) { return skf().SKF_DisConnectDev(h); }, nullptr},
        {"GetDevInfo", [&](void* h) { return skf().SKF_GetDevInfo(h, &info); }, dev},
        {"EnumApplication", [&](void* h) { return skf().SKF_EnumApplication(h, buf, &len); }, dev},
        {"OpenApplication", [&](void* h) { return skf().SKF_OpenApplication(h, Text("APP1"), &out); }, dev},
        {"GenRandom", [&](void* h) { return skf().SKF_GenRandom(h, digest, 8); }, dev},
        {"DigestInit", [&](void* h) { return skf().SKF_DigestInit(h, SGD_SM3, nullptr, nullptr, 0, &out); }, dev},
        {"RSAVerify", [&](void* h) { return skf().SKF_RSAVerify(h, &rsa, digest, 1, digest, 1); }, dev},
        {"ECCVerify", [&](void* h) { return skf().SKF_ECCVerify(h, &ecc, digest, 32, &sig); }, dev},
        {"VerifyPIN", [&](void* h) { return skf().SKF_VerifyPIN(h, USER_TYPE, Text("123456"), &retry); }, app},
        {"CloseApplication", [&](void* h) { return skf().SKF_CloseApplication(h); }, nullptr},
        {"EnumFiles", [&](void* h) { return skf().SKF_EnumFiles(h, buf, &len); }, app},
        {"CreateFile", [&](void* h) { return skf().SKF_CreateFile(h, Text("N"), 1, 0xFF, 0xFF); }, app},
        {"WriteFile", [&](void* h) { return skf().SKF_WriteFile(h, Text("N"), 0, digest, 1); }, app},
        {"ReadFile", [&](void* h) { return skf().SKF_ReadFile(h, Text("N"), 0, 1, digest, &len); }, app},
        {"GetFileInfo", [&](void* h) { return skf().SKF_GetFileInfo(h, Text("N"), &attr); }, app},
        {"DeleteFile", [&](void* h) { return skf().SKF_DeleteFile(h, Text("N")); }, app},
        {"EnumContainer", [&](void* h) { return skf().SKF_EnumContainer(h, buf, &len); }, app},
        {"OpenContainer", [&](void* h) { return skf().SKF_OpenContainer(h, Text("C1"), &out); }, app},
        {"CloseContainer", [&](void* h) { return skf().SKF_CloseContainer(h); }, nullptr},
        {"GetContainerType", [&](void* h) { return skf().SKF_GetContainerType(h, &retry); }, con},
        {"ExportCertificate", [&](void* h) { return skf().SKF_ExportCertificate(h, 1, nullptr, &len); }, con},
        {"ExportPublicKey", [&](void* h) { return skf().SKF_ExportPublicKey(h, 1, nullptr, &len); }, con},
        {"RSASignData", [&](void* h) { return skf().SKF_RSASignData(h, digest, 1, nullptr, &len); }, con},
        {"ECCSignData", [&](void* h) { return skf().SKF_ECCSignData(h, digest, 32, &sig); }, con},
        {"DigestUpdate", [&](void* h) { return skf().SKF_DigestUpdate(h, digest, 1); }, nullptr},
        {"DigestFinal", [&](void* h) { return skf().SKF_DigestFinal(h, nullptr, &len); }, nullptr},
        {"Digest", [&](void* h) { return skf().SKF_Digest(h, digest, 1, nullptr, &len); }, nullptr},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(SAR_INVALIDHANDLEERR, e.call(nullptr));
        EXPECT_EQ(SAR_INVALIDHANDLEERR, e.call(foreign));
        EXPECT_EQ(SAR_INVALIDHANDLEERR, e.call(closedDev));
        for (void* other : {static_cast<void*>(dev), app, con}) {
            if (other != e.valid) {
                // CloseApplication(dev) and the like: a live handle of another kind.
                if (std::string(e.what).find("Close") == 0 || std::string(e.what) == "DisConnectDev") {
                    continue;
                }
                EXPECT_EQ(SAR_INVALIDHANDLEERR, e.call(other));
            }
        }
    }
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_DisConnectDev(app));
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_CloseApplication(dev));
    EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_CloseContainer(app));
    EXPECT_EQ(3u, HandlesOpened()) << "no refused call closed or opened anything";
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, NullOutputArgumentsAreRefusedNotDereferenced) {
    StandardKey();
    DEVHANDLE dev = Connect();
    HAPPLICATION app = Open(dev);
    ULONG len = 0;
    struct Entry {
        const char* what;
        std::function<ULONG()> call;
    } entries[] = {
        {"GetDevInfo", [&] { return skf().SKF_GetDevInfo(dev, nullptr); }},
        {"OpenApplication name", [&] { return skf().SKF_OpenApplication(dev, nullptr, nullptr); }},
        {"GenRandom", [&] { return skf().SKF_GenRandom(dev, nullptr, 8); }},
        {"DigestInit", [&] { return skf().SKF_DigestInit(dev, SGD_SM3, nullptr, nullptr, 0, nullptr); }},
        {"VerifyPIN pin", [&] { return skf().SKF_VerifyPIN(app, USER_TYPE, nullptr, &len); }},
        {"VerifyPIN retry", [&] { return skf().SKF_VerifyPIN(app, USER_TYPE, Text("123456"), nullptr); }},
        {"CreateFile", [&] { return skf().SKF_CreateFile(app, nullptr, 1, 0xFF, 0xFF); }},
        {"WriteFile name", [&] { return skf().SKF_WriteFile(app, nullptr, 0, Data("x"), 1); }},
        {"WriteFile data", [&] { return skf().SKF_WriteFile(app, Text("F"), 0, nullptr, 1); }},
        {"ReadFile", [&] { return skf().SKF_ReadFile(app, Text("F"), 0, 1, nullptr, nullptr); }},
        {"GetFileInfo", [&] { return skf().SKF_GetFileInfo(app, Text("F"), nullptr); }},
        {"DeleteFile", [&] { return skf().SKF_DeleteFile(app, nullptr); }},
        {"OpenContainer", [&] { return skf().SKF_OpenContainer(app, nullptr, nullptr); }},
        {"RSAVerify", [&] { return skf().SKF_RSAVerify(dev, nullptr, nullptr, 0, nullptr, 0); }},
        {"ECCVerify", [&] { return skf().SKF_ECCVerify(dev, nullptr, nullptr, 0, nullptr); }},
        {"CreateApplication", [&] {
             return skf().SKF_CreateApplication(dev, Text("N"), nullptr, 3, nullptr, 3, 0xFF, nullptr);
         }},
    };
    for (const Entry& e : entries) EXPECT_EQ(SAR_INVALIDPARAMERR, e.call()) << e.what;
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, RandomBytesAreFreshEachCall) {
    StandardKey();
    DEVHANDLE dev = Connect();
    BYTE a[32] = {}, b[32] = {};
    ASSERT_EQ(SAR_OK, skf().SKF_GenRandom(dev, a, sizeof a));
    ASSERT_EQ(SAR_OK, skf().SKF_GenRandom(dev, b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    EXPECT_EQ(SAR_INVALIDPARAMERR, skf().SKF_GenRandom(dev, a, 0));
    skf().SKF_DisConnectDev(dev);
}

TEST_F(Devices, UnimplementedEntriesAnswerNotSupported) {
    StandardKey();
    DEVHANDLE dev = Connect();
    BLOCKCIPHERPARAM param{};
    HANDLE key = nullptr;
    ULONG len = 0;
    BYTE data[16] = {};
    ECCPUBLICKEYBLOB blob{};
    const ULONG results[] = {
        skf().SKF_DevAuth(dev, data, 16),
        skf().SKF_RSAExportSessionKey(nullptr, 0, nullptr, nullptr, &len, &key),
        skf().SKF_ImportSessionKey(nullptr, 0, data, 16, &key),
        skf().SKF_EncryptInit(nullptr, param),
        skf().SKF_Encrypt(nullptr, data, 16, data, &len),
        skf().SKF_EncryptFinal(nullptr, data, &len),
        skf().SKF_SetSymmKey(dev, data, 0x401, &key),
        skf().SKF_GenECCKeyPair(nullptr, 0x00020100, &blob),
    };
    for (ULONG rc : results) EXPECT_EQ(SAR_NOTSUPPORTYETERR, rc);
    skf().SKF_DisConnectDev(dev);
}

}  // namespace
}  // namespace pj::testing
