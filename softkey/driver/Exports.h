// The driver's exports: the 38 SKF entries the product binds and the three PIN entries its
// management tools use, in the shapes of skf/SkfTypes.h (stdcall on 32-bit
// Windows, undecorated through the .def file); beside them the SoftKey_ control interface of
// every soft driver (control/ControlExports.h).
// SOFTKEY_EXPORT is set by the build: default visibility natively, nothing on Windows where the
// .def file decides what is exported (so a variant can leave entries out).
#pragma once

#include "skf/SkfTypes.h"

#ifndef SOFTKEY_EXPORT
#define SOFTKEY_EXPORT
#endif

extern "C" {

SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_EnumDev(pj::skf::BOOL bPresent, pj::skf::LPSTR szNameList,
                                                     pj::skf::ULONG* pulSize);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ConnectDev(pj::skf::LPSTR szName, pj::skf::DEVHANDLE* phDev);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_DisConnectDev(pj::skf::DEVHANDLE hDev);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_GetDevInfo(pj::skf::DEVHANDLE hDev, pj::skf::DEVINFO* pDevInfo);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_VerifyPIN(pj::skf::HAPPLICATION hApplication, pj::skf::ULONG ulPINType,
                                                       pj::skf::LPSTR szPIN, pj::skf::ULONG* pulRetryCount);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_GetPINInfo(pj::skf::HAPPLICATION hApplication, pj::skf::ULONG ulPINType,
                                                        pj::skf::ULONG* pulMaxRetryCount,
                                                        pj::skf::ULONG* pulRemainRetryCount, pj::skf::BOOL* pbDefaultPin);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ChangePIN(pj::skf::HAPPLICATION hApplication, pj::skf::ULONG ulPINType,
                                                       pj::skf::LPSTR szOldPin, pj::skf::LPSTR szNewPin,
                                                       pj::skf::ULONG* pulRetryCount);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_UnblockPIN(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szAdminPIN,
                                                        pj::skf::LPSTR szNewUserPIN, pj::skf::ULONG* pulRetryCount);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_EnumApplication(pj::skf::DEVHANDLE hDev, pj::skf::LPSTR szAppName,
                                                             pj::skf::ULONG* pulSize);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_OpenApplication(pj::skf::DEVHANDLE hDev, pj::skf::LPSTR szAppName,
                                                             pj::skf::HAPPLICATION* phApplication);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL
SKF_CreateApplication(pj::skf::DEVHANDLE hDev, pj::skf::LPSTR szAppName, pj::skf::LPSTR szAdminPin,
                      pj::skf::ULONG dwAdminPinRetryCount, pj::skf::LPSTR szUserPin, pj::skf::ULONG dwUserPinRetryCount,
                      pj::skf::ULONG dwCreateFileRights, pj::skf::HAPPLICATION* phApplication);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_CreateFile(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szFileName,
                                                        pj::skf::ULONG ulFileSize, pj::skf::ULONG ulReadRights,
                                                        pj::skf::ULONG ulWriteRights);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_WriteFile(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szFileName,
                                                       pj::skf::ULONG ulOffset, pj::skf::BYTE* pbData,
                                                       pj::skf::ULONG ulSize);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_DevAuth(pj::skf::DEVHANDLE hDev, pj::skf::BYTE* pbAuthData,
                                                     pj::skf::ULONG ulLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_GenRandom(pj::skf::DEVHANDLE hDev, pj::skf::BYTE* pbRandom,
                                                       pj::skf::ULONG ulRandomLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_RSAExportSessionKey(pj::skf::HCONTAINER hContainer, pj::skf::ULONG ulAlgId,
                                                                 pj::skf::RSAPUBLICKEYBLOB* pPubKey,
                                                                 pj::skf::BYTE* pbData, pj::skf::ULONG* pulDataLen,
                                                                 pj::skf::HANDLE* phSessionKey);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_EnumContainer(pj::skf::HAPPLICATION hApplication,
                                                           pj::skf::LPSTR szContainerName, pj::skf::ULONG* pulSize);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_OpenContainer(pj::skf::HAPPLICATION hApplication,
                                                           pj::skf::LPSTR szContainerName,
                                                           pj::skf::HCONTAINER* phContainer);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ImportSessionKey(pj::skf::HCONTAINER hContainer, pj::skf::ULONG ulAlgId,
                                                              pj::skf::BYTE* pbWrapedData, pj::skf::ULONG ulWrapedLen,
                                                              pj::skf::HANDLE* phKey);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_EncryptInit(pj::skf::HANDLE hKey, pj::skf::BLOCKCIPHERPARAM EncryptParam);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_Encrypt(pj::skf::HANDLE hKey, pj::skf::BYTE* pbData,
                                                     pj::skf::ULONG ulDataLen, pj::skf::BYTE* pbEncryptedData,
                                                     pj::skf::ULONG* pulEncryptedLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_EncryptFinal(pj::skf::HANDLE hKey, pj::skf::BYTE* pbEncryptedData,
                                                          pj::skf::ULONG* pulEncryptedDataLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_SetSymmKey(pj::skf::DEVHANDLE hDev, pj::skf::BYTE* pbKey,
                                                        pj::skf::ULONG ulAlgID, pj::skf::HANDLE* phKey);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ReadFile(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szFileName,
                                                      pj::skf::ULONG ulOffset, pj::skf::ULONG ulSize,
                                                      pj::skf::BYTE* pbOutData, pj::skf::ULONG* pulOutLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_GetFileInfo(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szFileName,
                                                         pj::skf::FILEATTRIBUTE* pFileInfo);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_DeleteFile(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szFileName);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ExportPublicKey(pj::skf::HCONTAINER hContainer, pj::skf::BOOL bSignFlag,
                                                             pj::skf::BYTE* pbBlob, pj::skf::ULONG* pulBlobLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ExportCertificate(pj::skf::HCONTAINER hContainer, pj::skf::BOOL bSignFlag,
                                                               pj::skf::BYTE* pbCert, pj::skf::ULONG* pulCertLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_RSASignData(pj::skf::HCONTAINER hContainer, pj::skf::BYTE* pbData,
                                                         pj::skf::ULONG ulDataLen, pj::skf::BYTE* pbSignature,
                                                         pj::skf::ULONG* pulSignLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ECCSignData(pj::skf::HCONTAINER hContainer, pj::skf::BYTE* pbData,
                                                         pj::skf::ULONG ulDataLen,
                                                         pj::skf::ECCSIGNATUREBLOB* pSignature);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_DigestInit(pj::skf::DEVHANDLE hDev, pj::skf::ULONG ulAlgID,
                                                        pj::skf::ECCPUBLICKEYBLOB* pPubKey, pj::skf::BYTE* pucID,
                                                        pj::skf::ULONG ulIDLen, pj::skf::HANDLE* phHash);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_DigestUpdate(pj::skf::HANDLE hHash, pj::skf::BYTE* pbData,
                                                          pj::skf::ULONG ulDataLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_DigestFinal(pj::skf::HANDLE hHash, pj::skf::BYTE* pHashData,
                                                         pj::skf::ULONG* pulHashLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_GenECCKeyPair(pj::skf::HCONTAINER hContainer, pj::skf::ULONG ulAlgId,
                                                           pj::skf::ECCPUBLICKEYBLOB* pBlob);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_Digest(pj::skf::HANDLE hHash, pj::skf::BYTE* pbData,
                                                    pj::skf::ULONG ulDataLen, pj::skf::BYTE* pbHashData,
                                                    pj::skf::ULONG* pulHashLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_RSAVerify(pj::skf::DEVHANDLE hDev,
                                                       pj::skf::RSAPUBLICKEYBLOB* pRSAPubKeyBlob, pj::skf::BYTE* pbData,
                                                       pj::skf::ULONG ulDataLen, pj::skf::BYTE* pbSignature,
                                                       pj::skf::ULONG ulSignLen);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_GetContainerType(pj::skf::HCONTAINER hContainer,
                                                              pj::skf::ULONG* pulContainerType);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_ECCVerify(pj::skf::DEVHANDLE hDev,
                                                       pj::skf::ECCPUBLICKEYBLOB* pECCPubKeyBlob, pj::skf::BYTE* pbData,
                                                       pj::skf::ULONG ulDataLen, pj::skf::ECCSIGNATUREBLOB* pSignature);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_CloseApplication(pj::skf::HAPPLICATION hApplication);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_CloseContainer(pj::skf::HCONTAINER hContainer);
SOFTKEY_EXPORT pj::skf::ULONG PJ_STDCALL SKF_EnumFiles(pj::skf::HAPPLICATION hApplication, pj::skf::LPSTR szFileList,
                                                       pj::skf::ULONG* pulSize);

}  // extern "C"
