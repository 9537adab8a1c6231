#include "support/softkey/SoftKeyInstall.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/Scratch.h"
#include "support/softkey/SoftKeyPlatform.h"
#include "store/Containers.h"
#include "tool/Provision.h"

namespace pj::testing {

namespace fs = std::filesystem;
using namespace softkey;

namespace {
// Set by the build for each test program.
const char kBinDir[] = PJ_BIN_DIR;
// FreshDir deletes and recreates folders directly below this one.
const char kWorkDir[] = PJ_TEST_WORK_DIR;
}  // namespace

std::string BuiltDriverPath(const std::string& variant) {
    // Made absolute so that the path still holds if the working directory changes, and the loader
    // does not search for a bare name.
    return (fs::absolute(fs::path(kBinDir)) / DriverFileName(variant)).string();
}

std::string InstallSoftDriver(const std::string& dir, const std::string& stem, const std::string& variant) {
    fs::path target = fs::path(dir) / DriverFileName(stem);
    fs::create_directories(dir);
    // A real copy (not a link), so the loader sees a file of its own and loads it side by side.
    // An earlier copy goes first: MinGW's copy_file refuses to overwrite one.
    std::error_code ignored;
    // A missing target is the normal case, so the result is not looked at; if an old copy could
    // not be removed, the copy below decides. That call has no error code and throws on failure.
    fs::remove(target, ignored);
    fs::copy_file(BuiltDriverPath(variant), target);
    return target.string();
}

std::string InstallHuadaDriver(const std::string& dir, const std::string& variant) {
    return InstallSoftDriver(dir, kHuadaDriverStem, variant);
}

std::string StoreEnvName(const std::string& stem) {
    std::string name = "SOFTKEY_STORE_";
    for (char c : stem) {
        // Plain ASCII comparisons keep the result independent of the locale. The stem "gea-2"
        // becomes "GEA_2", so the variable is SOFTKEY_STORE_GEA_2. Stems that differ only in case
        // or punctuation share one variable.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
        name.push_back(c);
    }
    return name;
}

std::string FreshDir(const std::string& name) { return FreshScratchFolder(kWorkDir, name); }

// ---------------------------------------------------------------------------------------------

SoftDriver::SoftDriver(const std::string& path) : path_(path) {
    module_ = loader::LoadByPath(path);
    Bind(SetStore, "SoftKey_SetStore");
    Bind(GetStore, "SoftKey_GetStore");
    Bind(ReadCallLog, "SoftKey_ReadCallLog");
    Bind(ClearCallLog, "SoftKey_ClearCallLog");
    Bind(FailCall, "SoftKey_FailCall");
    Bind(SetLatency, "SoftKey_SetLatency");
    Bind(Reset, "SoftKey_Reset");
    Bind(OpenHandleCount, "SoftKey_OpenHandleCount");
    Bind(TakeCallTime, "SoftKey_TakeCallTime");
    Bind(HostileCall, "SoftKey_HostileCall");
    Bind(OpenHandleCountOf, "SoftKey_OpenHandleCountOf");
    Bind(Unplug, "SoftKey_Unplug");
    Bind(Plug, "SoftKey_Plug");
    Bind(SetStoreAt, "SoftKey_SetStoreAt");
}

unsigned SoftDriver::LeftOpen() const {
    if (!OpenHandleCountOf) return ~0u;
    return OpenHandleCountOf("dev") + OpenHandleCountOf("app") + OpenHandleCountOf("con");
}

SoftDriver::~SoftDriver() {
    // Entry pointers copied out of this object must not be used once it is gone.
    if (module_) loader::Unload(module_);
}

void* SoftDriver::Symbol(const char* name) const { return module_ ? loader::FindSymbol(module_, name) : nullptr; }

std::string SoftDriver::CallLog() const {
    if (!ReadCallLog) return {};
    // The first call only asks for the length, which does not count the terminator. For a log of 5
    // characters the buffer gets 6 bytes, and the resize afterwards drops the extra one.
    std::size_t n = ReadCallLog(nullptr, 0);
    std::string text(n + 1, '\0');
    ReadCallLog(text.data(), text.size());
    text.resize(n);
    return text;
}

// The base constructor has already loaded the library when these lookups run. Each slot must be
// bound under its own exact export name: Bind copies the raw address and cannot notice a
// mismatched signature. A new entry needs both a slot in the class and a line here.
SoftSkf::SoftSkf(const std::string& path) : SoftDriver(path) {
    Bind(SKF_EnumDev, "SKF_EnumDev");
    Bind(SKF_ConnectDev, "SKF_ConnectDev");
    Bind(SKF_DisConnectDev, "SKF_DisConnectDev");
    Bind(SKF_GetDevInfo, "SKF_GetDevInfo");
    Bind(SKF_VerifyPIN, "SKF_VerifyPIN");
    Bind(SKF_EnumApplication, "SKF_EnumApplication");
    Bind(SKF_OpenApplication, "SKF_OpenApplication");
    Bind(SKF_CreateApplication, "SKF_CreateApplication");
    Bind(SKF_CreateFile, "SKF_CreateFile");
    Bind(SKF_WriteFile, "SKF_WriteFile");
    Bind(SKF_DevAuth, "SKF_DevAuth");
    Bind(SKF_GenRandom, "SKF_GenRandom");
    Bind(SKF_RSAExportSessionKey, "SKF_RSAExportSessionKey");
    Bind(SKF_EnumContainer, "SKF_EnumContainer");
    Bind(SKF_OpenContainer, "SKF_OpenContainer");
    Bind(SKF_ImportSessionKey, "SKF_ImportSessionKey");
    Bind(SKF_EncryptInit, "SKF_EncryptInit");
    Bind(SKF_Encrypt, "SKF_Encrypt");
    Bind(SKF_EncryptFinal, "SKF_EncryptFinal");
    Bind(SKF_SetSymmKey, "SKF_SetSymmKey");
    Bind(SKF_ReadFile, "SKF_ReadFile");
    Bind(SKF_GetFileInfo, "SKF_GetFileInfo");
    Bind(SKF_DeleteFile, "SKF_DeleteFile");
    Bind(SKF_ExportPublicKey, "SKF_ExportPublicKey");
    Bind(SKF_ExportCertificate, "SKF_ExportCertificate");
    Bind(SKF_RSASignData, "SKF_RSASignData");
    Bind(SKF_ECCSignData, "SKF_ECCSignData");
    Bind(SKF_DigestInit, "SKF_DigestInit");
    Bind(SKF_DigestUpdate, "SKF_DigestUpdate");
    Bind(SKF_DigestFinal, "SKF_DigestFinal");
    Bind(SKF_GenECCKeyPair, "SKF_GenECCKeyPair");
    Bind(SKF_Digest, "SKF_Digest");
    Bind(SKF_RSAVerify, "SKF_RSAVerify");
    Bind(SKF_GetContainerType, "SKF_GetContainerType");
    Bind(SKF_ECCVerify, "SKF_ECCVerify");
    Bind(SKF_CloseApplication, "SKF_CloseApplication");
    Bind(SKF_CloseContainer, "SKF_CloseContainer");
    Bind(SKF_EnumFiles, "SKF_EnumFiles");
}

// Works as in SoftSkf: an export missing from a variant leaves its slot null, and the other slots
// are still bound.
SoftHd::SoftHd(const std::string& path) : SoftDriver(path) {
    Bind(HSConnectDev, "HSConnectDev");
    Bind(HSDisconnectDev, "HSDisconnectDev");
    Bind(HSErase, "HSErase");
    Bind(HSCreateFile, "HSCreateFile");
    Bind(HSWriteFile, "HSWriteFile");
    Bind(HSReadFile, "HSReadFile");
    Bind(HSDeleteFile, "HSDeleteFile");
    Bind(HSVerifyUserPin, "HSVerifyUserPin");
    Bind(HSGetSerial, "HSGetSerial");
    Bind(HSGetTotalSize, "HSGetTotalSize");
    Bind(HSGetFreeSize, "HSGetFreeSize");
}

pj::skf::ULONG SoftSkf::Devices(std::vector<std::string>& names, pj::skf::BOOL present) const {
    // Cleared first, so a failing call never leaves names from an earlier one.
    names.clear();
    pj::skf::ULONG size = 0;
    // SKF_EnumDev must be bound; it is called without a null check. With a null buffer it only
    // reports the size needed.
    pj::skf::ULONG rc = SKF_EnumDev(present, nullptr, &size);
    if (rc != pj::skf::SAR_OK) return rc;
    // One zero byte more than reported, so the buffer is never empty and always ends in zero when
    // the driver keeps to the size.
    std::vector<char> list(size + 1, '\0');
    rc = SKF_EnumDev(present, list.data(), &size);
    if (rc != pj::skf::SAR_OK) return rc;
    // Uses the size as the second call left it, which may differ from the first answer.
    names = SplitNameList(list.data(), size);
    return rc;
}

std::vector<std::string> SplitNameList(const char* list, std::size_t size) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    // An empty name ends the list, as does running out of bytes. For "A", 0, "BC", 0, 0 with size
    // 6, names start at 0 and 2; position 5 holds the closing zero and stops the loop.
    while (pos < size && list[pos]) {
        std::size_t end = pos;
        while (end < size && list[end]) ++end;
        // A last name without a terminator is still taken, up to size; nothing at or past size is
        // read.
        names.emplace_back(list + pos, end - pos);
        pos = end + 1;
    }
    return names;
}

// ---------------------------------------------------------------------------------------------

bool StoreBuilder::Device(const std::string& name, const std::string& serial, std::uint32_t totalSpace) {
    store::DeviceRecord rec;
    rec.name = name;
    rec.serial = serial;
    // Only the label is cut to the store's limit; the name is passed whole and the store decides
    // about it.
    rec.label = name.substr(0, store::kMaxLabel);
    rec.totalSpace = totalSpace;
    return store_.CreateDevice(rec) == store::Status::Ok;
}

bool StoreBuilder::App(const std::string& device, const std::string& app, const std::string& userPin,
                       std::uint32_t retries, const std::string& adminPin, bool signNeedsLogin) {
    provision::AppSpec spec;
    spec.name = app;
    spec.userPin = userPin;
    spec.adminPin = adminPin;
    spec.userRetries = retries;
    spec.signNeedsLogin = signNeedsLogin;
    // The provisioning code's explanation is dropped here, so a test sees just false. Look at this
    // string in a debugger when a setup step fails.
    std::string error;
    return provision::AddApp(store_, device, spec, error);
}

bool StoreBuilder::File(const std::string& device, const std::string& app, const std::string& name,
                        const std::string& content, std::uint32_t size, std::uint32_t rights) {
    store::FileRecord rec;
    rec.name = name;
    // Size 0 means "as long as the content", so an empty file of size 0 results when both are
    // empty.
    rec.size = size ? size : static_cast<std::uint32_t>(content.size());
    // One value serves for reading and writing; a file with different rights has to be made
    // through store().
    rec.readRights = rec.writeRights = rights;
    return store_.CreateFile(device, app, rec, Bytes(content.begin(), content.end())) == store::Status::Ok;
}

bool StoreBuilder::Container(const std::string& device, const std::string& app, const std::string& name,
                             store::KeyType type, bool signCert, bool encCert, bool signKey, unsigned bits) {
    provision::ContainerSpec spec;
    spec.name = name;
    spec.type = type;
    spec.bits = bits;
    // The defaults ask for a signing key and certificate, so they are withdrawn for an Empty
    // container: signKey becomes false, and signCert follows it. encCert is passed on as given.
    spec.signKey = signKey && type != store::KeyType::Empty;
    spec.signCert = signCert && spec.signKey;
    spec.encCert = encCert;
    std::string error;
    return provision::AddContainer(store_, device, app, spec, error);
}

// ---------------------------------------------------------------------------------------------

bool StoreBuilder::FileKey(unsigned number, const std::string& serial, const std::string& userPin,
                           std::uint32_t totalSpace, std::uint32_t retries, bool format) {
    // The key number travels in the spec here, while the other file-key calls pass it as an
    // argument of its own.
    provision::FileKeySpec spec;
    spec.number = number;
    spec.serial = serial;
    spec.userPin = userPin;
    spec.totalSpace = totalSpace;
    spec.retries = retries;
    spec.format = format;
    std::string error;
    return provision::AddFileKey(fileKeys_, spec, error);
}

bool StoreBuilder::FileKeyFile(unsigned number, std::uint32_t file, const std::string& content, std::uint32_t size) {
    if (!size) size = static_cast<std::uint32_t>(content.size());
    // Creating and filling are separate steps. If the write fails, the call returns false but the
    // created file is not removed.
    if (fileKeys_.CreateFile(number, file, size) != store::Status::Ok) return false;
    return fileKeys_.WriteFile(number, file, reinterpret_cast<const std::uint8_t*>(content.data()),
                               static_cast<std::uint32_t>(content.size())) == store::Status::Ok;
}

bool StoreBuilder::ReplaceFileKeyFile(unsigned number, std::uint32_t file, const std::string& content) {
    std::uint32_t size = 0;
    // FileSize serves as the existence test. Any status but Ok counts as "not there" and goes
    // straight on to creation, whose result then decides.
    if (fileKeys_.FileSize(number, file, size) == store::Status::Ok &&
        fileKeys_.DeleteFile(number, file) != store::Status::Ok) {
        return false;
    }
    // The new file has the size of the new content, not that of the old file: replacing 1024 bytes
    // with "abc" gives a file of 3.
    return FileKeyFile(number, file, content);
}

bool StoreBuilder::RemoveFileKey(unsigned number) { return fileKeys_.RemoveKey(number) == store::Status::Ok; }

bool StoreBuilder::SetFileKeyRetries(unsigned number, std::uint32_t left) {
    store::FileKeyRecord rec;
    // The record is loaded first so that saving keeps its other fields. Counts above the key's own
    // maximum are refused: with a maximum of 6, 0 to 6 are stored and 7 returns false with nothing
    // saved.
    if (fileKeys_.LoadKey(number, rec) != store::Status::Ok || left > rec.user.maxRetries) return false;
    rec.user.retriesLeft = left;
    return fileKeys_.SaveKey(rec) == store::Status::Ok;
}

bool StoreBuilder::FileKeyContainer(unsigned number, const std::string& name, unsigned bits, bool signKey,
                                    bool signCert) {
    provision::ContainerSpec spec;
    spec.name = name;
    // The type follows from signKey, so bits has no key to describe when signKey is false.
    spec.type = signKey ? store::KeyType::Rsa : store::KeyType::Empty;
    spec.bits = bits;
    spec.signKey = signKey;
    // A certificate is requested only together with its key; asking for one with signKey false has
    // no effect.
    spec.signCert = signKey && signCert;
    std::string error;
    return provision::AddFileKeyContainer(fileKeys_, number, spec, error);
}

bool StoreBuilder::FileKeyCertificate(unsigned number, const std::string& container, Bytes& der) const {
    // der is meaningful only when this returns true.
    return fileKeys_.Containers(number).LoadCertificate(container, true, der) == store::Status::Ok;
}

bool StoreBuilder::FileKeyPublicKey(unsigned number, const std::string& container, Bytes& n, Bytes& e) const {
    store::PublicKey key;
    // On failure n and e keep what the caller had in them.
    if (fileKeys_.Containers(number).LoadPublicKey(container, true, key) != store::Status::Ok) return false;
    n = key.n;
    e = key.e;
    return true;
}

bool StoreBuilder::ReadFileKeyFile(unsigned number, std::uint32_t file, std::string& content) const {
    Bytes data;
    if (fileKeys_.ReadFile(number, file, data) != store::Status::Ok) return false;
    // Copied by length, so zero bytes inside or after the text are kept. Compare with a string of
    // the full length, not with a C string.
    content.assign(data.begin(), data.end());
    return true;
}

std::vector<store::FileKeyFile> StoreBuilder::FileKeyFiles(unsigned number) const {
    std::vector<store::FileKeyFile> files;
    // The status is not passed on, so an empty result alone does not tell a key without files from
    // a failed listing; LoadFileKey can tell whether the key loads.
    fileKeys_.ListFiles(number, files);
    return files;
}

bool StoreBuilder::LoadFileKey(unsigned number, store::FileKeyRecord& out) const {
    return fileKeys_.LoadKey(number, out) == store::Status::Ok;
}

}  // namespace pj::testing
