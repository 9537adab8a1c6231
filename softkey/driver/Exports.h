// The driver's exports: the 38 SKF entries in the shapes of skf/SkfTypes.h (stdcall on 32-bit
// Windows, undecorated through the .def file) and the SoftKey_ control interface (cdecl).
// SOFTKEY_EXPORT is set by the build: default visibility natively, nothing on Windows where the
// .def file decides what is exported (so a variant can leave entries out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "skf/SkfTypes.h"

#ifndef SOFTKEY_EXPORT
#define SOFTKEY_EXPORT
#endif

extern "C" {

using namespace pj::skf;

SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_DisConnectDev(DEVHANDLE hDev);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                             ULONG* pulRetryCount);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                                     ULONG dwAdminPinRetryCount, LPSTR szUserPin,
                                                     ULONG dwUserPinRetryCount, ULONG dwCreateFileRights,
                                                     HAPPLICATION* phApplication);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                                              ULONG ulReadRights, ULONG ulWriteRights);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                             BYTE* pbData, ULONG ulSize);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_GenRandom(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                                       RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData, ULONG* pulDataLen,
                                                       HANDLE* phSessionKey);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                                 HCONTAINER* phContainer);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbWrapedData,
                                                    ULONG ulWrapedLen, HANDLE* phKey);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_Encrypt(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                                           ULONG* pulEncryptedLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_EncryptFinal(HANDLE hKey, BYTE* pbEncryptedData, ULONG* pulEncryptedDataLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_SetSymmKey(DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                            ULONG ulSize, BYTE* pbOutData, ULONG* pulOutLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                                               FILEATTRIBUTE* pFileInfo);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                                   ULONG* pulBlobLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                                     ULONG* pulCertLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_RSASignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                                               BYTE* pbSignature, ULONG* pulSignLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                                               ECCSIGNATUREBLOB* pSignature);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey,
                                              BYTE* pucID, ULONG ulIDLen, HANDLE* phHash);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_DigestUpdate(HANDLE hHash, BYTE* pbData, ULONG ulDataLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_DigestFinal(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_Digest(HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData,
                                          ULONG* pulHashLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData,
                                             ULONG ulDataLen, BYTE* pbSignature, ULONG ulSignLen);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                                             ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_CloseApplication(HAPPLICATION hApplication);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_CloseContainer(HCONTAINER hContainer);
SOFTKEY_EXPORT ULONG PJ_STDCALL SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize);

// Control interface. Results: 0 done, -1 refused (bad argument).
SOFTKEY_EXPORT int SoftKey_SetStore(const char* path);
// Length of the store path in effect (0: none), copied NUL-terminated into buf when it fits cap.
SOFTKEY_EXPORT std::size_t SoftKey_GetStore(char* buf, std::size_t cap);
// Length of the whole log; copies as much as fits cap - 1 bytes into buf, NUL-terminated.
SOFTKEY_EXPORT std::size_t SoftKey_ReadCallLog(char* buf, std::size_t cap);
SOFTKEY_EXPORT void SoftKey_ClearCallLog(void);
SOFTKEY_EXPORT int SoftKey_FailCall(const char* fn, unsigned nth, std::uint32_t code);
SOFTKEY_EXPORT int SoftKey_SetLatency(const char* fn_or_star, unsigned ms);
SOFTKEY_EXPORT void SoftKey_Reset(void);
// Handles (devices, applications, containers, hashes) currently open in this copy.
SOFTKEY_EXPORT unsigned SoftKey_OpenHandleCount(void);

}  // extern "C"
