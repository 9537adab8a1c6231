#include "skf/GMKeyDriverHelper.h"

#include <cstring>

namespace pj::skf {

namespace {

// Calls fn with args when present, timing it with the tick counter and tracing the named line
// ("<name> 耗时:%d,返回值:%ld") through the sink.
// A failure (or a missing entry) is kept in failures under the entry's name.
template <typename Fn, typename... Args>
ULONG Timed(diag::LogSink sink, token::DriverFailureRecord& failures, const char* name, const char* traceFormat, Fn fn,
            Args... args) {
    if (fn == nullptr) {
        failures.Missing(name);
        return kMissingFunction;
    }
    const std::uint32_t start = platform::TickCountMs();
    const ULONG result = fn(args...);
    const std::uint32_t elapsed = platform::TickCountMs() - start;
    sink(traceFormat, static_cast<int>(elapsed), static_cast<long>(result));
    failures.Result(name, result);
    return result;
}

}  // namespace

CGMKeyDriverHelper::CGMKeyDriverHelper(const char* driverPath, token::DriverCalls calls)
    : sink_(diag::ResolveLogSink()), path_(MakeDriverCallPath(calls)) {
    LoadDll(driverPath);
}

CGMKeyDriverHelper::~CGMKeyDriverHelper() {
    const char* self = "CGMKeyDriverHelper::~CGMKeyDriverHelper";
    sink_("%s--------------1", self);
    if (module_ != nullptr) {
        sink_("%s--------------2", self);
        // Unmaps the code that table_ points into. A reference obtained from Functions() ends with
        // this object, and pointers copied out of it go stale here too.
        platform::FreeLibraryHandle(module_);
        sink_("%s--------------3", self);
        module_ = nullptr;
    }
    sink_("%s--------------4", self);
}

bool CGMKeyDriverHelper::LoadDll(const char* driverPath) {
    sink_("CGMKeyDriverHelper...LoadDll");
    if (module_ == nullptr) {
        sink_("CGMKeyDriverHelper...LoadDll...正在加载锁动态库:%s", driverPath);
        module_ = platform::LoadLibraryByName(driverPath);
        if (module_ == nullptr) {
            sink_("CGMKeyDriverHelper...LoadDll...动态库:%s 加载失败", driverPath);
            return false;
        }
    }
    sink_("CGMKeyDriverHelper...LoadDll...动态库:%s 加载成功，开始导出接口", driverPath);

    // Resolution order: the table's, with SKF_GenRandom taken just before SKF_SetSymmKey.
    struct Entry {
        const char* name;
        void* field;
    };
    SkfFunctionTable& t = table_;
    const Entry entries[] = {
        {"SKF_EnumDev", &t.EnumDev},
        {"SKF_ConnectDev", &t.ConnectDev},
        {"SKF_DisConnectDev", &t.DisConnectDev},
        {"SKF_GetDevInfo", &t.GetDevInfo},
        {"SKF_VerifyPIN", &t.VerifyPIN},
        {"SKF_EnumApplication", &t.EnumApplication},
        {"SKF_OpenApplication", &t.OpenApplication},
        {"SKF_CreateApplication", &t.CreateApplication},
        {"SKF_CreateFile", &t.CreateFile},
        {"SKF_WriteFile", &t.WriteFile},
        {"SKF_DevAuth", &t.DevAuth},
        {"SKF_RSAExportSessionKey", &t.RSAExportSessionKey},
        {"SKF_EnumContainer", &t.EnumContainer},
        {"SKF_OpenContainer", &t.OpenContainer},
        {"SKF_ImportSessionKey", &t.ImportSessionKey},
        {"SKF_EncryptInit", &t.EncryptInit},
        {"SKF_Encrypt", &t.Encrypt},
        {"SKF_EncryptFinal", &t.EncryptFinal},
        {"SKF_GenRandom", &t.GenRandom},
        {"SKF_SetSymmKey", &t.SetSymmKey},
        {"SKF_ReadFile", &t.ReadFile},
        {"SKF_GetFileInfo", &t.GetFileInfo},
        {"SKF_DeleteFile", &t.DeleteFile},
        {"SKF_ExportPublicKey", &t.ExportPublicKey},
        {"SKF_ExportCertificate", &t.ExportCertificate},
        {"SKF_RSASignData", &t.RSASignData},
        {"SKF_ECCSignData", &t.ECCSignData},
        {"SKF_DigestInit", &t.DigestInit},
        {"SKF_DigestUpdate", &t.DigestUpdate},
        {"SKF_DigestFinal", &t.DigestFinal},
        {"SKF_GenECCKeyPair", &t.GenECCKeyPair},
        {"SKF_Digest", &t.Digest},
        {"SKF_RSAVerify", &t.RSAVerify},
        {"SKF_GetContainerType", &t.GetContainerType},
        {"SKF_ECCVerify", &t.ECCVerify},
        {"SKF_CloseApplication", &t.CloseApplication},
        {"SKF_CloseContainer", &t.CloseContainer},
        {"SKF_EnumFiles", &t.EnumFiles},
    };
    static_assert(sizeof(entries) / sizeof(entries[0]) == sizeof(SkfFunctionTable) / sizeof(void*),
                  "every table entry is resolved");
    for (const Entry& entry : entries) {
        void* address = platform::LookupSymbol(module_, entry.name);
        std::memcpy(entry.field, &address, sizeof(address));
    }
    const Entry pinEntries[] = {
        {"SKF_GetPINInfo", &pinTable_.GetPINInfo},
        {"SKF_ChangePIN", &pinTable_.ChangePIN},
        {"SKF_UnblockPIN", &pinTable_.UnblockPIN},
    };
    for (const Entry& entry : pinEntries) {
        void* address = platform::LookupSymbol(module_, entry.name);
        std::memcpy(entry.field, &address, sizeof(address));
    }
    sink_("CGMKeyDriverHelper...LoadDll...导出接口完成");
    return true;
}

ULONG CGMKeyDriverHelper::RealEnumDev(LPSTR nameList, ULONG* size) {
    return Timed(sink_, failures_, "SKF_EnumDev", "SKF_EnumDev 耗时:%d,返回值:%ld", table_.EnumDev, BOOL{1}, nameList, size);
}
ULONG CGMKeyDriverHelper::RealDisConnectDev(DEVHANDLE device) {
    return Timed(sink_, failures_, "SKF_DisConnectDev", "SKF_DisConnectDev 耗时:%d,返回值:%ld", table_.DisConnectDev, device);
}
ULONG CGMKeyDriverHelper::RealCloseApplication(HAPPLICATION application) {
    return Timed(sink_, failures_, "SKF_CloseApplication", "SKF_CloseApplication 耗时:%d,返回值:%ld", table_.CloseApplication, application);
}
ULONG CGMKeyDriverHelper::RealCloseContainer(HCONTAINER container) {
    return Timed(sink_, failures_, "SKF_CloseContainer", "SKF_CloseContainer 耗时:%d,返回值:%ld", table_.CloseContainer, container);
}
ULONG CGMKeyDriverHelper::RealEnumApplication(DEVHANDLE device, LPSTR nameList, ULONG* size) {
    return Timed(sink_, failures_, "SKF_EnumApplication", "SKF_EnumApplications 耗时:%d,返回值:%ld", table_.EnumApplication, device, nameList, size);
}

ULONG CGMKeyDriverHelper::EnumDev(LPSTR nameList, ULONG* size) {
    return path_->EnumDev(nameList, size, [this](LPSTR l, ULONG* s) { return RealEnumDev(l, s); });
}
ULONG CGMKeyDriverHelper::ConnectDevDirect(LPSTR name, DEVHANDLE* device) {
    return Timed(sink_, failures_, "SKF_ConnectDev", "SKF_ConnectDev 耗时:%d,返回值:%ld", table_.ConnectDev, name, device);
}
ULONG CGMKeyDriverHelper::ConnectDev(LPSTR name, DEVHANDLE* device) {
    auto real = [this](LPSTR n, DEVHANDLE* d) { return ConnectDevDirect(n, d); };
    return path_->ConnectDev(name, device, real, [this](LPSTR l, ULONG* s) { return RealEnumDev(l, s); });
}
ULONG CGMKeyDriverHelper::DisConnectDev(DEVHANDLE device) {
    return path_->DisConnectDev(device, [this](DEVHANDLE d) { return RealDisConnectDev(d); });
}
ULONG CGMKeyDriverHelper::GetDevInfo(DEVHANDLE device, DEVINFO* info) {
    return Timed(sink_, failures_, "SKF_GetDevInfo", "SKF_GetDevInfo 耗时:%d,返回值:%ld", table_.GetDevInfo, device, info);
}
ULONG CGMKeyDriverHelper::VerifyPIN(HAPPLICATION application, LPSTR pin, ULONG* retryCount) {
    return Timed(sink_, failures_, "SKF_VerifyPIN", "SKF_VerifyPIN 耗时:%d,返回值:%ld", table_.VerifyPIN, application, USER_TYPE, pin,
                 retryCount);
}
ULONG CGMKeyDriverHelper::EnumApplication(DEVHANDLE device, LPSTR nameList, ULONG* size) {
    return path_->EnumApplication(nameList, size,
                                  [this, device](LPSTR l, ULONG* s) { return RealEnumApplication(device, l, s); });
}
ULONG CGMKeyDriverHelper::OpenApplication(DEVHANDLE device, LPSTR name, HAPPLICATION* application) {
    auto real = [this, device](LPSTR n, HAPPLICATION* a) {
        return Timed(sink_, failures_, "SKF_OpenApplication", "SKF_OpenApplication 耗时:%d,返回值:%ld", table_.OpenApplication, device, n, a);
    };
    return path_->OpenApplication(name, application, real,
                                  [this, device](LPSTR l, ULONG* s) { return RealEnumApplication(device, l, s); });
}
ULONG CGMKeyDriverHelper::CreateFile(HAPPLICATION application, LPSTR name, ULONG size) {
    // Rights for everyone: the library's files are read and written without a login.
    return Timed(sink_, failures_, "SKF_CreateFile", "SKF_CreateFile 耗时:%d,返回值:%ld", table_.CreateFile, application, name, size,
                 SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT);
}
ULONG CGMKeyDriverHelper::WriteFile(HAPPLICATION application, LPSTR name, ULONG offset, BYTE* data,
                                    ULONG length) {
    return Timed(sink_, failures_, "SKF_WriteFile", "SKF_WriteFile 耗时:%d,返回值:%ld", table_.WriteFile, application, name, offset, data, length);
}
ULONG CGMKeyDriverHelper::ReadFile(HAPPLICATION application, LPSTR name, ULONG offset, ULONG length, BYTE* buffer,
                                   ULONG* lengthRead) {
    return Timed(sink_, failures_, "SKF_ReadFile", "SKF_ReadFile 耗时:%d,返回值:%ld", table_.ReadFile, application, name, offset, length,
                 buffer, lengthRead);
}
ULONG CGMKeyDriverHelper::GetFileInfo(HAPPLICATION application, LPSTR name, FILEATTRIBUTE* info) {
    return Timed(sink_, failures_, "SKF_GetFileInfo", "SKF_GetFileInfo 耗时:%d,返回值:%ld", table_.GetFileInfo, application, name, info);
}
ULONG CGMKeyDriverHelper::DeleteFile(HAPPLICATION application, LPSTR name) {
    return Timed(sink_, failures_, "SKF_DeleteFile", "SKF_DeleteFile 耗时:%d,返回值:%ld", table_.DeleteFile, application, name);
}
ULONG CGMKeyDriverHelper::EnumFiles(HAPPLICATION application, LPSTR nameList, ULONG* size) {
    auto real = [this, application](LPSTR l, ULONG* s) {
        return Timed(sink_, failures_, "SKF_EnumFiles", "SKF_EnumFiles 耗时:%d,返回值:%ld", table_.EnumFiles, application, l, s);
    };
    return path_->EnumFiles(nameList, size, real);
}
ULONG CGMKeyDriverHelper::EnumContainer(HAPPLICATION application, LPSTR nameList, ULONG* size) {
    auto real = [this, application](LPSTR l, ULONG* s) {
        return Timed(sink_, failures_, "SKF_EnumContainer", "SKF_EnumContainer 耗时:%d,返回值:%ld", table_.EnumContainer, application, l, s);
    };
    return path_->EnumContainer(nameList, size, real);
}
ULONG CGMKeyDriverHelper::OpenContainer(HAPPLICATION application, LPSTR name, HCONTAINER* container) {
    auto real = [this, application](LPSTR n, HCONTAINER* c) {
        return Timed(sink_, failures_, "SKF_OpenContainer", "SKF_OpenContainer 耗时:%d,返回值:%ld", table_.OpenContainer, application, n, c);
    };
    return path_->OpenContainer(name, container, real);
}
ULONG CGMKeyDriverHelper::ExportCertificate(HCONTAINER container, BYTE* cert, ULONG* length) {
    auto real = [this, container](BYTE* out, ULONG* l) {
        return Timed(sink_, failures_, "SKF_ExportCertificate", "SKF_ExportCertificate 耗时:%d,返回值:%ld", table_.ExportCertificate, container, BOOL{1},
                     out, l);
    };
    return path_->ExportCertificate(container, cert, length, real);
}
ULONG CGMKeyDriverHelper::CloseContainer(HCONTAINER container) {
    return path_->CloseContainer(container, [this](HCONTAINER c) { return RealCloseContainer(c); });
}
ULONG CGMKeyDriverHelper::CloseApplication(HAPPLICATION application) {
    return path_->CloseApplication(application, [this](HAPPLICATION a) { return RealCloseApplication(a); });
}

void CGMKeyDriverHelper::EndCall() {
    path_->End([this](HAPPLICATION a) { return RealCloseApplication(a); },
               [this](DEVHANDLE d) { return RealDisConnectDev(d); },
               [this](HCONTAINER c) { return RealCloseContainer(c); });
}

ULONG CGMKeyDriverHelper::GetPINInfo(HAPPLICATION application, ULONG pinType, ULONG* maxRetries, ULONG* retriesLeft,
                                     BOOL* isDefault) {
    return Timed(sink_, failures_, "SKF_GetPINInfo", "SKF_GetPINInfo 耗时:%d,返回值:%ld", pinTable_.GetPINInfo, application, pinType, maxRetries,
                 retriesLeft, isDefault);
}
ULONG CGMKeyDriverHelper::ChangePIN(HAPPLICATION application, ULONG pinType, LPSTR oldPin, LPSTR newPin,
                                    ULONG* retryCount) {
    return Timed(sink_, failures_, "SKF_ChangePIN", "SKF_ChangePIN 耗时:%d,返回值:%ld", pinTable_.ChangePIN, application, pinType, oldPin, newPin,
                 retryCount);
}
ULONG CGMKeyDriverHelper::UnblockPIN(HAPPLICATION application, LPSTR adminPin, LPSTR newUserPin, ULONG* retryCount) {
    return Timed(sink_, failures_, "SKF_UnblockPIN", "SKF_UnblockPIN 耗时:%d,返回值:%ld", pinTable_.UnblockPIN, application, adminPin, newUserPin,
                 retryCount);
}

}  // namespace pj::skf
