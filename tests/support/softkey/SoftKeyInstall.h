// Test support for the soft drivers (the SKF driver and the Huada driver): load a built
// driver by path exactly as a product loads a vendor driver, install copies of it under the
// names a product looks for, provision stores, read what a driver left in them, and run the
// softkey command.
//
// Two keys presented through two driver names, e.g. what the product finds as GEA.dll and
// SKF_APP.dll:
//
//   std::string dir = FreshDir("two_keys");
//   std::string gea = InstallSoftDriver(dir, "GEA");       // dir/libGEA.so or dir\GEA.dll
//   std::string app = InstallSoftDriver(dir, "SKF_APP");   // dir/libSKF_APP.so or dir\SKF_APP.dll
//   SetEnvironment(StoreEnvName("GEA").c_str(), storeA.c_str());   // SOFTKEY_STORE_GEA
//   SetEnvironment(StoreEnvName("SKF_APP").c_str(), storeB.c_str());
//
// A Huada key where the product looks for HD_HardAPI.dll, and what the product wrote to it:
//
//   std::string hd = InstallHuadaDriver(dir);               // dir/libHD_HardAPI.so or dir\HD_HardAPI.dll
//   StoreBuilder store(FreshDir("store"));
//   store.FileKey(0, "HD0000000001", "123456");            // key 0: serial, user PIN, 65536 bytes
//   SetEnvironment(StoreEnvName(kHuadaDriverStem).c_str(), store.root().c_str());   // SOFTKEY_STORE_HD_HARDAPI
//   ... the product formats and initialises key 0 ...
//   std::string info;
//   ASSERT_TRUE(store.ReadFileKeyFile(0, 1, info));        // file 1 as the key holds it
//
// Both drivers may share one store folder: Huada keys live in its @filekeys folder, which the
// SKF driver never lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "huada/HsTypes.h"
#include "skf/SkfTypes.h"
#include "store/FileKeyStore.h"
#include "store/Store.h"
#include "support/Environment.h"

namespace pj::testing {

// The soft drivers as built (the names BuiltDriverPath and InstallSoftDriver take).
constexpr char kSoftSkf[] = "softskf";                                 // all 38 SKF entries
constexpr char kSoftSkfNoEnumFiles[] = "softskf_no_enumfiles";         // without SKF_EnumFiles
constexpr char kSoftSkfNoDigestInit[] = "softskf_no_digestinit";       // without SKF_DigestInit
constexpr char kSoftHd[] = "softhd";                                   // all 11 HS entries
constexpr char kSoftHdNoGetFreeSize[] = "softhd_no_getfreesize";       // without HSGetFreeSize
constexpr char kSoftHdNoGetTotalSize[] = "softhd_no_gettotalsize";     // without HSGetTotalSize
constexpr char kSoftHdNoDisconnectDev[] = "softhd_no_disconnectdev";   // without HSDisconnectDev
constexpr char kSoftCsp[] = "softcsp";                                 // the CryptoAPI provider (SoftHuadaCsp.h)

// The stem the product loads the file-API vendor library by ("HD_HardAPI.dll"); a copy
// installed under it reads SOFTKEY_STORE_HD_HARDAPI and logs as [HD_HARDAPI].
constexpr char kHuadaDriverStem[] = "HD_HardAPI";

// lib<stem>.so natively, <stem>.dll on Windows.
std::string DriverFileName(const std::string& stem);
// A soft driver (or a variant, above) as built, by absolute path.
std::string BuiltDriverPath(const std::string& variant = kSoftSkf);
// Copies a built soft driver (either kind, any variant) into dir under DriverFileName(stem);
// returns the new file's path. A copy under a new name is a library of its own to the loader,
// with its own control state.
std::string InstallSoftDriver(const std::string& dir, const std::string& stem, const std::string& variant = kSoftSkf);
// The Huada driver (or a variant) installed where the product looks for it:
// InstallSoftDriver(dir, kHuadaDriverStem, variant).
std::string InstallHuadaDriver(const std::string& dir, const std::string& variant = kSoftHd);
// SOFTKEY_STORE_<STEM>: the store variable a copy installed under stem reads.
std::string StoreEnvName(const std::string& stem);

// An empty folder under this test program's scratch folder, as an absolute native path; made
// in a test, it goes when the test passes (support/Scratch.h).
std::string FreshDir(const std::string& name);

// The softkey command as built, and a run of it: the exit code, with stdout and stderr
// together in *output.
std::string ToolPath();
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr);
// What a program sees as the characters of an argument RunTool passes, in UTF-8: natively the
// bytes themselves; on Windows the bytes read in the ANSI code page RunTool's command line is in.
std::string ArgumentAsUtf8(const std::string& bytes);

// A soft driver loaded by path (dlopen / LoadLibraryEx), with its control interface bound.
// Natively a driver stays mapped after dlclose, so loading the same path again gives the same
// copy: Reset() gives a fresh start.
class SoftDriver {
public:
    explicit SoftDriver(const std::string& path);
    ~SoftDriver();
    SoftDriver(const SoftDriver&) = delete;
    SoftDriver& operator=(const SoftDriver&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& path() const { return path_; }
    // The export of that name, or null.
    void* Symbol(const char* name) const;

    // The whole call log of this copy: one line per call, "[STEM] Name(arg=value, ...) = 0x%08X"
    // with " injected" after a result asked for by FailCall (see softkey/README.md).
    std::string CallLog() const;

    // The control interface (cdecl), null when the library lacks it.
    int (*SetStore)(const char*) = nullptr;
    std::size_t (*GetStore)(char*, std::size_t) = nullptr;
    std::size_t (*ReadCallLog)(char*, std::size_t) = nullptr;
    void (*ClearCallLog)() = nullptr;
    int (*FailCall)(const char*, unsigned, std::uint32_t) = nullptr;
    int (*SetLatency)(const char*, unsigned) = nullptr;
    void (*Reset)() = nullptr;
    unsigned (*OpenHandleCount)() = nullptr;
    void (*TakeCallTime)(std::uint64_t*, std::uint64_t*) = nullptr;
    // Success with a faulty output (modes in softkey/README.md).
    int (*HostileCall)(const char*, unsigned, unsigned) = nullptr;
    // Handles of a kind ("dev", "app", "con", "hash"; null: all) opened and never closed by the
    // caller, those closed only with their parent included.
    unsigned (*OpenHandleCountOf)(const char*) = nullptr;
    // A key pulled out or plugged back in (nth 0: now, else at the nth driver call from now);
    // another store's keys presented from the nth call on.
    int (*Unplug)(const char*, unsigned) = nullptr;
    int (*Plug)(const char*, unsigned) = nullptr;
    int (*SetStoreAt)(const char*, unsigned) = nullptr;
    // The device, application and container handles a caller left open (SKF), or the device
    // handles (Huada): 0 when every handle opened was closed by its caller.
    unsigned LeftOpen() const;

protected:
    template <class F>
    void Bind(F& slot, const char* name) {
        void* p = Symbol(name);
        if (p) std::memcpy(&slot, &p, sizeof slot);
    }

private:
    std::string path_;
    void* module_ = nullptr;
};

// The soft SKF driver loaded by path. Every entry is null when the library lacks it.
class SoftSkf : public SoftDriver {
public:
    explicit SoftSkf(const std::string& path);

#define SOFTKEY_TEST_ENTRY(name) pj::skf::PFN_##name name = nullptr;
    SOFTKEY_TEST_ENTRY(SKF_EnumDev)
    SOFTKEY_TEST_ENTRY(SKF_ConnectDev)
    SOFTKEY_TEST_ENTRY(SKF_DisConnectDev)
    SOFTKEY_TEST_ENTRY(SKF_GetDevInfo)
    SOFTKEY_TEST_ENTRY(SKF_VerifyPIN)
    SOFTKEY_TEST_ENTRY(SKF_EnumApplication)
    SOFTKEY_TEST_ENTRY(SKF_OpenApplication)
    SOFTKEY_TEST_ENTRY(SKF_CreateApplication)
    SOFTKEY_TEST_ENTRY(SKF_CreateFile)
    SOFTKEY_TEST_ENTRY(SKF_WriteFile)
    SOFTKEY_TEST_ENTRY(SKF_DevAuth)
    SOFTKEY_TEST_ENTRY(SKF_GenRandom)
    SOFTKEY_TEST_ENTRY(SKF_RSAExportSessionKey)
    SOFTKEY_TEST_ENTRY(SKF_EnumContainer)
    SOFTKEY_TEST_ENTRY(SKF_OpenContainer)
    SOFTKEY_TEST_ENTRY(SKF_ImportSessionKey)
    SOFTKEY_TEST_ENTRY(SKF_EncryptInit)
    SOFTKEY_TEST_ENTRY(SKF_Encrypt)
    SOFTKEY_TEST_ENTRY(SKF_EncryptFinal)
    SOFTKEY_TEST_ENTRY(SKF_SetSymmKey)
    SOFTKEY_TEST_ENTRY(SKF_ReadFile)
    SOFTKEY_TEST_ENTRY(SKF_GetFileInfo)
    SOFTKEY_TEST_ENTRY(SKF_DeleteFile)
    SOFTKEY_TEST_ENTRY(SKF_ExportPublicKey)
    SOFTKEY_TEST_ENTRY(SKF_ExportCertificate)
    SOFTKEY_TEST_ENTRY(SKF_RSASignData)
    SOFTKEY_TEST_ENTRY(SKF_ECCSignData)
    SOFTKEY_TEST_ENTRY(SKF_DigestInit)
    SOFTKEY_TEST_ENTRY(SKF_DigestUpdate)
    SOFTKEY_TEST_ENTRY(SKF_DigestFinal)
    SOFTKEY_TEST_ENTRY(SKF_GenECCKeyPair)
    SOFTKEY_TEST_ENTRY(SKF_Digest)
    SOFTKEY_TEST_ENTRY(SKF_RSAVerify)
    SOFTKEY_TEST_ENTRY(SKF_GetContainerType)
    SOFTKEY_TEST_ENTRY(SKF_ECCVerify)
    SOFTKEY_TEST_ENTRY(SKF_CloseApplication)
    SOFTKEY_TEST_ENTRY(SKF_CloseContainer)
    SOFTKEY_TEST_ENTRY(SKF_EnumFiles)
#undef SOFTKEY_TEST_ENTRY

    // SKF_EnumDev with its size query, as a vector of names; the result of the failing call.
    pj::skf::ULONG Devices(std::vector<std::string>& names, pj::skf::BOOL present = 1) const;
};

// The soft Huada driver loaded by path. Every entry is null when the library lacks it.
class SoftHd : public SoftDriver {
public:
    explicit SoftHd(const std::string& path = BuiltDriverPath(kSoftHd));

#define SOFTKEY_TEST_ENTRY(name) softkey::hs::PFN_##name name = nullptr;
    SOFTKEY_TEST_ENTRY(HSConnectDev)
    SOFTKEY_TEST_ENTRY(HSDisconnectDev)
    SOFTKEY_TEST_ENTRY(HSErase)
    SOFTKEY_TEST_ENTRY(HSCreateFile)
    SOFTKEY_TEST_ENTRY(HSWriteFile)
    SOFTKEY_TEST_ENTRY(HSReadFile)
    SOFTKEY_TEST_ENTRY(HSDeleteFile)
    SOFTKEY_TEST_ENTRY(HSVerifyUserPin)
    SOFTKEY_TEST_ENTRY(HSGetSerial)
    SOFTKEY_TEST_ENTRY(HSGetTotalSize)
    SOFTKEY_TEST_ENTRY(HSGetFreeSize)
#undef SOFTKEY_TEST_ENTRY
};

// Splits a name list of the given size (as the driver reported it) into names.
std::vector<std::string> SplitNameList(const char* list, std::size_t size);

// Provisioning of a store in-process, through the same code as the softkey command.
class StoreBuilder {
public:
    explicit StoreBuilder(std::string root) : store_(root), fileKeys_(root), root_(std::move(root)) {}
    const std::string& root() const { return root_; }
    softkey::store::Store& store() { return store_; }

    bool Device(const std::string& name, const std::string& serial, std::uint32_t totalSpace = 65536);
    bool App(const std::string& device, const std::string& app, const std::string& userPin,
             std::uint32_t retries = 6, const std::string& adminPin = "", bool signNeedsLogin = true);
    bool File(const std::string& device, const std::string& app, const std::string& name,
              const std::string& content, std::uint32_t size = 0, std::uint32_t rights = 0xFF);
    // RSA containers get 1024-bit keys unless bits says otherwise: fast enough for every test.
    bool Container(const std::string& device, const std::string& app, const std::string& name,
                   softkey::store::KeyType type, bool signCert = true, bool encCert = false, bool signKey = true,
                   unsigned bits = 1024);

    // Huada keys, by number (0 to 3), in the same store. A key is made empty (no file at
    // all), as fresh from the vendor; format gives it file 1 of 1024 zero bytes, as a product's
    // format leaves it.
    bool FileKey(unsigned number, const std::string& serial, const std::string& userPin,
                 std::uint32_t totalSpace = softkey::store::kDefaultTotalSpace, std::uint32_t retries = 6,
                 bool format = false);
    // A file of a Huada key holding content, of size bytes (0: the content's size), zero-padded.
    bool FileKeyFile(unsigned number, std::uint32_t file, const std::string& content, std::uint32_t size = 0);
    // Replaces a file of a Huada key (deleted first when it exists) by one holding content.
    bool ReplaceFileKeyFile(unsigned number, std::uint32_t file, const std::string& content);
    bool RemoveFileKey(unsigned number);
    // Sets the user PIN's tries left (0 locks it).
    bool SetFileKeyRetries(unsigned number, std::uint32_t left);
    // A container of the key's CryptoAPI provider, after those made before: an RSA signing key
    // pair of bits with its certificate (subject "CN=<name>"), or without one of them; an empty
    // container with signKey false.
    bool FileKeyContainer(unsigned number, const std::string& name, unsigned bits = 1024, bool signKey = true,
                          bool signCert = true);
    // A container's certificate (DER) and its signing key's public half (big-endian n and e).
    bool FileKeyCertificate(unsigned number, const std::string& container, softkey::Bytes& der) const;
    bool FileKeyPublicKey(unsigned number, const std::string& container, softkey::Bytes& n, softkey::Bytes& e) const;

    // What a Huada key holds, read straight from the store for assertions.
    bool ReadFileKeyFile(unsigned number, std::uint32_t file, std::string& content) const;
    // The key's files in number order (empty for no key).
    std::vector<softkey::store::FileKeyFile> FileKeyFiles(unsigned number) const;
    // Serial, total space and the user PIN's tries (retriesLeft, maxRetries).
    bool LoadFileKey(unsigned number, softkey::store::FileKeyRecord& out) const;
    softkey::store::FileKeyStore& fileKeys() { return fileKeys_; }

private:
    softkey::store::Store store_;
    softkey::store::FileKeyStore fileKeys_;
    std::string root_;
};

}  // namespace pj::testing
