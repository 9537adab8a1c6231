#include "DirectClient.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "token/AcceptedPlatforms.h"
#include "platform/Platform.h"

namespace pj::bench {

namespace {

using namespace pj::skf;

constexpr char kKeyInfoFile[] = "VNFILE01";
constexpr std::size_t kKeyInfoSize = 1024;
constexpr std::size_t kUnitIdAt = 50, kUnitIdWidth = 40;
constexpr std::size_t kUserIdAt = 100, kUserIdWidth = 240;
constexpr std::size_t kEntriesAt = 400, kEntrySize = 72, kEntryInUseAt = 5, kEntryNameAt = 6, kNameWidth = 34;
constexpr std::size_t kRecordSize = 220;
constexpr std::uint32_t kLargestPicture = 1u << 20;
constexpr ULONG kUserPinType = 1;
constexpr char kSm2UserId[] = "1234567812345678";

// The first name of a driver's name list (names NUL-separated), bounded by the size it gave.
std::string FirstName(const char* list, ULONG size) {
    std::size_t n = 0;
    while (n < size && list[n] != '\0') ++n;
    return std::string(list, n);
}

void PutInt(unsigned char* at, std::int32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

DirectClient::Codec::Codec() {
    void* module = platform::LoadLibraryByName("VIRovozoDozazer.dll");
    void* address = module != nullptr ? platform::LookupSymbol(module, "VNStrToGif") : nullptr;
    std::memcpy(&strToGif, &address, sizeof(address));
}

struct DirectClient::Connection {
    explicit Connection(testing::SoftSkf& d) : d(d) {}
    ~Connection() {
        if (app != nullptr) d.SKF_CloseApplication(app);
        if (device != nullptr) d.SKF_DisConnectDev(device);
    }
    testing::SoftSkf& d;
    DEVHANDLE device = nullptr;
    HAPPLICATION app = nullptr;
};

bool DirectClient::Open() {
    if (!device_.empty()) return true;
    char list[1024] = {};
    ULONG size = sizeof(list);
    if (d_.SKF_EnumDev(1, list, &size) != SAR_OK || size > sizeof(list)) return false;
    device_ = FirstName(list, size);
    return !device_.empty();
}

bool DirectClient::Connect(Connection& c, bool openApp) {
    if (!Open()) return false;
    if (d_.SKF_ConnectDev(device_.data(), &c.device) != SAR_OK) return false;
    if (!openApp) return true;
    if (app_.empty()) {
        char list[1024] = {};
        ULONG size = sizeof(list);
        if (d_.SKF_EnumApplication(c.device, list, &size) != SAR_OK || size > sizeof(list)) return false;
        app_ = FirstName(list, size);
    }
    return d_.SKF_OpenApplication(c.device, app_.data(), &c.app) == SAR_OK;
}

bool DirectClient::ReadKeyInfo(Connection& c, unsigned char* image) {
    char name[] = "VNFILE01";
    static_assert(sizeof(name) == sizeof(kKeyInfoFile));
    ULONG got = kKeyInfoSize;
    if (d_.SKF_ReadFile(c.app, name, 0, kKeyInfoSize, image, &got) != SAR_OK || got > kKeyInfoSize) return false;
    std::memset(image + got, 0, kKeyInfoSize - got);
    // Issued to a platform the product accepts, by the product's own rule and table.
    return token::IsAcceptedPlatform(token::PlatformNameFromUnitId(reinterpret_cast<const char*>(image + kUnitIdAt),
                                                                kUnitIdWidth));
}

std::int32_t DirectClient::SealCount() {
    Connection c(d_);
    unsigned char image[kKeyInfoSize];
    if (!Connect(c, true) || !ReadKeyInfo(c, image)) return 0;
    std::int32_t count = 0;
    for (std::size_t k = 0; k < 10; ++k) {
        const std::size_t at = kEntriesAt + kEntrySize * k + kEntryInUseAt;
        if (at < kKeyInfoSize && image[at] == 'Y') ++count;
    }
    storedCount_ = count;
    return count;
}

bool DirectClient::SealInfo(int sealNumber, int kind, unsigned char* output, std::int32_t* length) {
    if (storedCount_ == 0 || sealNumber < 1 || sealNumber > 8 || (kind != 0 && kind != 1)) return false;
    Connection c(d_);
    unsigned char image[kKeyInfoSize];
    if (!Connect(c, true) || !ReadKeyInfo(c, image)) return false;
    const unsigned char* entry = image + kEntriesAt + kEntrySize * (sealNumber - 1);
    if (entry[kEntryInUseAt] != 'Y') return false;

    char file[16];
    std::snprintf(file, sizeof(file), "VNFILE%02d", sealNumber + 10);
    FILEATTRIBUTE info{};
    if (d_.SKF_GetFileInfo(c.app, file, &info) != SAR_OK || info.FileSize == 0 || info.FileSize > kLargestPicture) {
        return false;
    }
    std::unique_ptr<unsigned char[]> stored(new unsigned char[info.FileSize]);
    ULONG storedLength = info.FileSize;
    if (d_.SKF_ReadFile(c.app, file, 0, info.FileSize, stored.get(), &storedLength) != SAR_OK ||
        storedLength != info.FileSize) {
        return false;
    }
    // The key keeps the codec's stored form; it is decoded straight into the caller's buffer
    // when that is what the caller wants, else into one of our own.
    std::uint32_t got = 0;
    if (codec_.strToGif == nullptr || codec_.strToGif(stored.get(), storedLength, nullptr, &got) != 0 || got == 0 ||
        got > kLargestPicture) {
        return false;
    }
    std::unique_ptr<unsigned char[]> own;
    unsigned char* picture = output;
    if (kind != 1 || output == nullptr) {
        own.reset(new unsigned char[got]);
        picture = own.get();
    }
    if (codec_.strToGif(stored.get(), storedLength, picture, &got) != 0) return false;

    // The picture file and the printed size, as the product makes them.
    platform::WriteWholeFile(platform::TemporaryFolder() + "pic.dat", picture, got);
    int w = 0, h = 0;
    if (!platform::DecodePictureSize(picture, got, &w, &h)) w = h = 0;
    const platform::ScreenMetrics s = platform::CurrentScreenMetrics();
    const double pX = s.width / (s.width / static_cast<double>(s.dpiX) * 25.4);
    const double pY = s.height / (s.height / static_cast<double>(s.dpiY) * 25.4);
    const double printedW = (w / pX) * 100.0;
    const double printedH = (h / pY) * 100.0;

    if (kind == 1) {
        *length = static_cast<std::int32_t>(got);
        return true;
    }
    *length = static_cast<std::int32_t>(kRecordSize);
    if (output == nullptr) return true;
    std::memset(output, 0, kRecordSize);
    PutInt(output + 0, 1);
    PutInt(output + 4, static_cast<std::int32_t>(kRecordSize));
    PutInt(output + 72, 2);
    PutInt(output + 76, static_cast<std::int32_t>(got));
    PutInt(output + 80, static_cast<std::int32_t>(printedW));
    PutInt(output + 84, static_cast<std::int32_t>(printedH));
    std::memcpy(output + 88, entry + kEntryNameAt, strnlen(reinterpret_cast<const char*>(entry + kEntryNameAt), kNameWidth));
    const char* userId = reinterpret_cast<const char*>(image + kUserIdAt);
    std::size_t prefix = 0;
    while (prefix < kUserIdWidth && prefix < 63 && userId[prefix] != '\0' && userId[prefix] != '|') ++prefix;
    std::memcpy(output + 152, userId, prefix);
    std::memcpy(output + 8, userId, prefix);
    output[216] = 'Y';
    return true;
}

bool DirectClient::VerifyUserPin(const char* pin) {
    Connection c(d_);
    if (!Connect(c, true)) return false;
    ULONG retries = 0;
    std::string text(pin);
    if (d_.SKF_VerifyPIN(c.app, kUserPinType, text.data(), &retries) != SAR_OK) return false;
    pin_ = text;
    return true;
}

bool DirectClient::Serial(char* output, std::int32_t* length) {
    Connection c(d_);
    if (!Connect(c, false)) return false;
    DEVINFO info{};
    if (d_.SKF_GetDevInfo(c.device, &info) != SAR_OK) return false;
    const std::size_t n = strnlen(info.SerialNumber, sizeof(info.SerialNumber));
    if (output != nullptr) {
        std::memcpy(output, info.SerialNumber, n);
        output[n] = '\0';
    }
    *length = static_cast<std::int32_t>(n);
    return true;
}

bool DirectClient::OpenSigningContainer(Connection& c, void** container) {
    if (container_.empty()) {
        char list[1024] = {};
        ULONG size = sizeof(list);
        if (d_.SKF_EnumContainer(c.app, list, &size) != SAR_OK || size > sizeof(list)) return false;
        container_ = FirstName(list, size);
    }
    return d_.SKF_OpenContainer(c.app, container_.data(), container) == SAR_OK;
}

bool DirectClient::SignCert(unsigned char* output, std::uint32_t* length) {
    Connection c(d_);
    HCONTAINER container = nullptr;
    if (!Connect(c, true) || !OpenSigningContainer(c, &container)) return false;
    // One read into a buffer of our own that holds any certificate; the caller's capacity is
    // checked against what came.
    unsigned char cert[10240];
    ULONG got = sizeof(cert);
    const ULONG result = d_.SKF_ExportCertificate(container, 1, cert, &got);
    d_.SKF_CloseContainer(container);
    if (result != SAR_OK || got == 0 || got > sizeof(cert)) return false;
    const std::uint32_t capacity = *length;
    *length = got;
    if (output == nullptr || capacity < got) return false;
    std::memcpy(output, cert, got);
    return true;
}

bool DirectClient::Sign(const unsigned char* data, std::uint32_t size, unsigned char* output, std::uint32_t* length) {
    Connection c(d_);
    HCONTAINER container = nullptr;
    if (!Connect(c, true)) return false;
    ULONG retries = 0;
    if (!pin_.empty() && d_.SKF_VerifyPIN(c.app, kUserPinType, pin_.data(), &retries) != SAR_OK) return false;
    if (!OpenSigningContainer(c, &container)) return false;
    ULONG type = 0;
    bool ok = d_.SKF_GetContainerType(container, &type) == SAR_OK;
    std::vector<unsigned char> in(data, data + size);
    unsigned char signature[1024];
    ULONG produced = 0;
    if (ok && type == 1) {
        produced = sizeof(signature);
        ok = d_.SKF_RSASignData(container, in.data(), size, signature, &produced) == SAR_OK &&
             produced <= sizeof(signature);
    } else if (ok && type == 2) {
        ECCPUBLICKEYBLOB key{};
        ULONG keyLength = sizeof(key);
        HANDLE hash = nullptr;
        unsigned char digest[32];
        ULONG digestLength = sizeof(digest);
        unsigned char id[16];
        std::memcpy(id, kSm2UserId, sizeof(id));
        ECCSIGNATUREBLOB blob{};
        ok = d_.SKF_ExportPublicKey(container, 1, reinterpret_cast<BYTE*>(&key), &keyLength) == SAR_OK &&
             d_.SKF_DigestInit(c.device, 1, &key, id, sizeof(id), &hash) == SAR_OK &&
             d_.SKF_DigestUpdate(hash, in.data(), size) == SAR_OK &&
             d_.SKF_DigestFinal(hash, digest, &digestLength) == SAR_OK && digestLength == sizeof(digest) &&
             d_.SKF_ECCSignData(container, digest, digestLength, &blob) == SAR_OK;
        if (ok) {
            // The blob as a whole, r then s, as the product hands it back.
            std::memcpy(signature, &blob, sizeof(blob));
            produced = sizeof(blob);
        }
    } else {
        ok = false;
    }
    d_.SKF_CloseContainer(container);
    if (!ok) return false;
    const std::uint32_t capacity = *length;
    *length = produced;
    if (output == nullptr || capacity < produced) return false;
    std::memcpy(output, signature, produced);
    return true;
}

}  // namespace pj::bench
