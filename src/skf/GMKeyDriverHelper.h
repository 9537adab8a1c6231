// Binding to one SKF driver library: loads it by path, resolves the SKF entries by name, and
// offers timed wrappers that trace every call with its duration and result. The wrappers ask
// the binding's driver-call path (default or lean, chosen when it is made) for the call to make.
#pragma once

#include <string>

#include "diag/LogSink.h"
#include "platform/Platform.h"
#include "skf/DriverCallPath.h"
#include "skf/SkfTypes.h"
#include "token/DriverCalls.h"
#include "token/DriverFailure.h"

namespace pj::skf {

// The 38 entries in table order; each null when the driver lacks it or is not loaded.
struct SkfFunctionTable {
    PFN_SKF_EnumDev EnumDev;
    PFN_SKF_ConnectDev ConnectDev;
    PFN_SKF_DisConnectDev DisConnectDev;
    PFN_SKF_GetDevInfo GetDevInfo;
    PFN_SKF_VerifyPIN VerifyPIN;
    PFN_SKF_EnumApplication EnumApplication;
    PFN_SKF_OpenApplication OpenApplication;
    PFN_SKF_CreateApplication CreateApplication;
    PFN_SKF_CreateFile CreateFile;
    PFN_SKF_WriteFile WriteFile;
    PFN_SKF_DevAuth DevAuth;
    PFN_SKF_GenRandom GenRandom;
    PFN_SKF_RSAExportSessionKey RSAExportSessionKey;
    PFN_SKF_EnumContainer EnumContainer;
    PFN_SKF_OpenContainer OpenContainer;
    PFN_SKF_ImportSessionKey ImportSessionKey;
    PFN_SKF_EncryptInit EncryptInit;
    PFN_SKF_Encrypt Encrypt;
    PFN_SKF_EncryptFinal EncryptFinal;
    PFN_SKF_SetSymmKey SetSymmKey;
    PFN_SKF_ReadFile ReadFile;
    PFN_SKF_GetFileInfo GetFileInfo;
    PFN_SKF_DeleteFile DeleteFile;
    PFN_SKF_ExportPublicKey ExportPublicKey;
    PFN_SKF_ExportCertificate ExportCertificate;
    PFN_SKF_RSASignData RSASignData;
    PFN_SKF_ECCSignData ECCSignData;
    PFN_SKF_DigestInit DigestInit;
    PFN_SKF_DigestUpdate DigestUpdate;
    PFN_SKF_DigestFinal DigestFinal;
    PFN_SKF_GenECCKeyPair GenECCKeyPair;
    PFN_SKF_Digest Digest;
    PFN_SKF_RSAVerify RSAVerify;
    PFN_SKF_GetContainerType GetContainerType;
    PFN_SKF_ECCVerify ECCVerify;
    PFN_SKF_CloseApplication CloseApplication;
    PFN_SKF_CloseContainer CloseContainer;
    PFN_SKF_EnumFiles EnumFiles;
};

// The PIN management entries beside the table, for key management; each null when missing.
struct SkfPinFunctionTable {
    PFN_SKF_GetPINInfo GetPINInfo;
    PFN_SKF_ChangePIN ChangePIN;
    PFN_SKF_UnblockPIN UnblockPIN;
};

// The result a wrapper gives for an entry the driver does not offer; nothing is called.
constexpr ULONG kMissingFunction = 1;

class CGMKeyDriverHelper {
public:
    explicit CGMKeyDriverHelper(const char* driverPath, token::DriverCalls calls = token::DriverCalls::Default);
    virtual ~CGMKeyDriverHelper();
    CGMKeyDriverHelper(const CGMKeyDriverHelper&) = delete;
    CGMKeyDriverHelper& operator=(const CGMKeyDriverHelper&) = delete;

    // Loads the driver and fills the table; false when the library could not be loaded.
    bool LoadDll(const char* driverPath);

    bool Loaded() const { return module_ != nullptr; }

    // The driver-call path the wrappers below go through; the signing sequence and the file and
    // container walks go through it too.
    DriverCallPath& Path() { return *path_; }
    // Bounds of one exported call; the end closes what the path held (traced like every call).
    void BeginCall() { path_->Begin(); }
    void EndCall();
    const SkfFunctionTable& Functions() const { return table_; }
    // The last call through the wrappers (and the signing sequence) that failed.
    token::DriverFailureRecord& Failures() { return failures_; }
    const token::DriverFailureRecord& Failures() const { return failures_; }
    const SkfPinFunctionTable& PinFunctions() const { return pinTable_; }

    // The device calls straight to the driver, past the driver-call path (timed like the others): for
    // listing every device the driver offers, whatever the path holds.
    ULONG EnumDevDirect(LPSTR nameList, ULONG* size) { return RealEnumDev(nameList, size); }
    ULONG ConnectDevDirect(LPSTR name, DEVHANDLE* device);
    ULONG DisConnectDevDirect(DEVHANDLE device) { return RealDisConnectDev(device); }

    // Timed wrappers: missing entry -> kMissingFunction; otherwise the driver's own result.
    ULONG EnumDev(LPSTR nameList, ULONG* size);
    ULONG ConnectDev(LPSTR name, DEVHANDLE* device);
    ULONG DisConnectDev(DEVHANDLE device);
    ULONG GetDevInfo(DEVHANDLE device, DEVINFO* info);
    ULONG VerifyPIN(HAPPLICATION application, LPSTR pin, ULONG* retryCount);
    ULONG EnumApplication(DEVHANDLE device, LPSTR nameList, ULONG* size);
    ULONG OpenApplication(DEVHANDLE device, LPSTR name, HAPPLICATION* application);
    ULONG CreateFile(HAPPLICATION application, LPSTR name, ULONG size);
    ULONG WriteFile(HAPPLICATION application, LPSTR name, ULONG offset, BYTE* data, ULONG length);
    ULONG ReadFile(HAPPLICATION application, LPSTR name, ULONG offset, ULONG length, BYTE* buffer,
                   ULONG* lengthRead);
    ULONG GetFileInfo(HAPPLICATION application, LPSTR name, FILEATTRIBUTE* info);
    ULONG DeleteFile(HAPPLICATION application, LPSTR name);
    ULONG EnumFiles(HAPPLICATION application, LPSTR nameList, ULONG* size);
    ULONG EnumContainer(HAPPLICATION application, LPSTR nameList, ULONG* size);
    ULONG OpenContainer(HAPPLICATION application, LPSTR name, HCONTAINER* container);
    ULONG ExportCertificate(HCONTAINER container, BYTE* cert, ULONG* length);
    ULONG CloseContainer(HCONTAINER container);
    ULONG CloseApplication(HAPPLICATION application);
    // The PIN management entries (the PIN texts never reach a trace).
    ULONG GetPINInfo(HAPPLICATION application, ULONG pinType, ULONG* maxRetries, ULONG* retriesLeft, BOOL* isDefault);
    ULONG ChangePIN(HAPPLICATION application, ULONG pinType, LPSTR oldPin, LPSTR newPin, ULONG* retryCount);
    ULONG UnblockPIN(HAPPLICATION application, LPSTR adminPin, LPSTR newUserPin, ULONG* retryCount);

private:
    ULONG RealEnumDev(LPSTR nameList, ULONG* size);
    ULONG RealDisConnectDev(DEVHANDLE device);
    ULONG RealEnumApplication(DEVHANDLE device, LPSTR nameList, ULONG* size);
    ULONG RealCloseApplication(HAPPLICATION application);
    ULONG RealCloseContainer(HCONTAINER container);

    diag::LogSink sink_;
    std::unique_ptr<DriverCallPath> path_;
    platform::LibraryHandle module_ = nullptr;
    SkfFunctionTable table_{};
    SkfPinFunctionTable pinTable_{};
    token::DriverFailureRecord failures_;
};

}  // namespace pj::skf
