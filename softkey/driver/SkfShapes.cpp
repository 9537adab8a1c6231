// The compile-time check that every SKF entry of the driver has exactly the shape the product
// binds.
#include <type_traits>

#include "driver/Exports.h"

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
