// Test support for the soft SKF driver: load a built driver by path exactly as a product loads a
// vendor driver, install copies of it under the names a product looks for, provision stores,
// and run the softkey command.
//
// Two keys presented through two driver names, e.g. what the product finds as GEA.dll and
// SKF_APP.dll:
//
//   std::string dir = FreshDir("two_keys");
//   std::string gea = InstallSoftDriver(dir, "GEA");       // dir/libGEA.so or dir\GEA.dll
//   std::string app = InstallSoftDriver(dir, "SKF_APP");   // dir/libSKF_APP.so or dir\SKF_APP.dll
//   SetEnvironment(StoreEnvName("GEA").c_str(), storeA.c_str());   // SOFTKEY_STORE_GEA
//   SetEnvironment(StoreEnvName("SKF_APP").c_str(), storeB.c_str());
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "skf/SkfTypes.h"
#include "store/Store.h"
#include "support/Environment.h"

namespace pj::testing {

// lib<stem>.so natively, <stem>.dll on Windows.
std::string DriverFileName(const std::string& stem);
// The driver (or a variant: "softskf_no_enumfiles", "softskf_no_digestinit") as built.
std::string BuiltDriverPath(const std::string& variant = "softskf");
// Copies a built driver into dir under DriverFileName(stem); returns the new file's path.
std::string InstallSoftDriver(const std::string& dir, const std::string& stem,
                              const std::string& variant = "softskf");
// SOFTKEY_STORE_<STEM>: the store variable a copy installed under stem reads.
std::string StoreEnvName(const std::string& stem);

// An empty folder under this test program's scratch folder, as an absolute native path.
std::string FreshDir(const std::string& name);

// The softkey command as built, and a run of it: the exit code, with stdout and stderr
// together in *output.
std::string ToolPath();
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr);

// A driver loaded by path. Every entry is null when the library lacks it.
class SoftSkf {
public:
    explicit SoftSkf(const std::string& path);
    ~SoftSkf();
    SoftSkf(const SoftSkf&) = delete;
    SoftSkf& operator=(const SoftSkf&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& path() const { return path_; }
    void* Symbol(const char* name) const;

    std::string CallLog() const;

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

    // The control interface (cdecl).
    int (*SetStore)(const char*) = nullptr;
    std::size_t (*GetStore)(char*, std::size_t) = nullptr;
    std::size_t (*ReadCallLog)(char*, std::size_t) = nullptr;
    void (*ClearCallLog)() = nullptr;
    int (*FailCall)(const char*, unsigned, std::uint32_t) = nullptr;
    int (*SetLatency)(const char*, unsigned) = nullptr;
    void (*Reset)() = nullptr;
    unsigned (*OpenHandleCount)() = nullptr;

    // SKF_EnumDev with its size query, as a vector of names; the result of the failing call.
    pj::skf::ULONG Devices(std::vector<std::string>& names, pj::skf::BOOL present = 1) const;

private:
    void BindAll();
    template <class F>
    void Bind(F& slot, const char* name) {
        void* p = Symbol(name);
        if (p) std::memcpy(&slot, &p, sizeof slot);
    }

    std::string path_;
    void* module_ = nullptr;
};

// Splits a name list of the given size (as the driver reported it) into names.
std::vector<std::string> SplitNameList(const char* list, std::size_t size);

// Provisioning of a store in-process, through the same code as the softkey command.
class StoreBuilder {
public:
    explicit StoreBuilder(std::string root) : store_(root), root_(std::move(root)) {}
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

private:
    softkey::store::Store store_;
    std::string root_;
};

}  // namespace pj::testing
