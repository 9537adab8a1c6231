// The SoftKey_ control exports, and the compile-time check that every SKF entry has exactly the
// shape the product binds.
#include <cstring>

#include "driver/Call.h"
#include "driver/Control.h"
#include "driver/Exports.h"
#include "driver/HandleTable.h"

using namespace pj::skf;
using namespace softkey::driver;

#define SOFTKEY_SAME_SHAPE(name) \
    static_assert(std::is_same_v<decltype(&::name), pj::skf::PFN_##name>, #name " differs from its SKF shape")
SOFTKEY_SAME_SHAPE(SKF_EnumDev);
SOFTKEY_SAME_SHAPE(SKF_ConnectDev);
SOFTKEY_SAME_SHAPE(SKF_DisConnectDev);
SOFTKEY_SAME_SHAPE(SKF_GetDevInfo);
SOFTKEY_SAME_SHAPE(SKF_VerifyPIN);
SOFTKEY_SAME_SHAPE(SKF_EnumApplication);
SOFTKEY_SAME_SHAPE(SKF_OpenApplication);
SOFTKEY_SAME_SHAPE(SKF_CreateApplication);
SOFTKEY_SAME_SHAPE(SKF_CreateFile);
SOFTKEY_SAME_SHAPE(SKF_WriteFile);
SOFTKEY_SAME_SHAPE(SKF_DevAuth);
SOFTKEY_SAME_SHAPE(SKF_GenRandom);
SOFTKEY_SAME_SHAPE(SKF_RSAExportSessionKey);
SOFTKEY_SAME_SHAPE(SKF_EnumContainer);
SOFTKEY_SAME_SHAPE(SKF_OpenContainer);
SOFTKEY_SAME_SHAPE(SKF_ImportSessionKey);
SOFTKEY_SAME_SHAPE(SKF_EncryptInit);
SOFTKEY_SAME_SHAPE(SKF_Encrypt);
SOFTKEY_SAME_SHAPE(SKF_EncryptFinal);
SOFTKEY_SAME_SHAPE(SKF_SetSymmKey);
SOFTKEY_SAME_SHAPE(SKF_ReadFile);
SOFTKEY_SAME_SHAPE(SKF_GetFileInfo);
SOFTKEY_SAME_SHAPE(SKF_DeleteFile);
SOFTKEY_SAME_SHAPE(SKF_ExportPublicKey);
SOFTKEY_SAME_SHAPE(SKF_ExportCertificate);
SOFTKEY_SAME_SHAPE(SKF_RSASignData);
SOFTKEY_SAME_SHAPE(SKF_ECCSignData);
SOFTKEY_SAME_SHAPE(SKF_DigestInit);
SOFTKEY_SAME_SHAPE(SKF_DigestUpdate);
SOFTKEY_SAME_SHAPE(SKF_DigestFinal);
SOFTKEY_SAME_SHAPE(SKF_GenECCKeyPair);
SOFTKEY_SAME_SHAPE(SKF_Digest);
SOFTKEY_SAME_SHAPE(SKF_RSAVerify);
SOFTKEY_SAME_SHAPE(SKF_GetContainerType);
SOFTKEY_SAME_SHAPE(SKF_ECCVerify);
SOFTKEY_SAME_SHAPE(SKF_CloseApplication);
SOFTKEY_SAME_SHAPE(SKF_CloseContainer);
SOFTKEY_SAME_SHAPE(SKF_EnumFiles);

int SoftKey_SetStore(const char* path) {
    Control::Get().SetStore(path);
    return 0;
}

std::size_t SoftKey_GetStore(char* buf, std::size_t cap) {
    std::string path = Control::Get().StorePath();
    if (buf && cap > path.size()) std::memcpy(buf, path.c_str(), path.size() + 1);
    return path.size();
}

std::size_t SoftKey_ReadCallLog(char* buf, std::size_t cap) { return Control::Get().ReadLog(buf, cap); }

void SoftKey_ClearCallLog(void) { Control::Get().ClearLog(); }

int SoftKey_FailCall(const char* fn, unsigned nth, std::uint32_t code) {
    if (!fn) return -1;
    return Control::Get().AddFailure(fn, nth, code) ? 0 : -1;
}

int SoftKey_SetLatency(const char* fn_or_star, unsigned ms) {
    if (!fn_or_star) return -1;
    return Control::Get().SetLatency(fn_or_star, ms) ? 0 : -1;
}

void SoftKey_Reset(void) { Control::Get().Reset(); }

unsigned SoftKey_OpenHandleCount(void) {
    auto lock = LockDriver();
    return static_cast<unsigned>(HandleTable::Get().OpenCount());
}
