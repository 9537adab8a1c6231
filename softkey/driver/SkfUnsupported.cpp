// Entries a soft key exports but does not implement: device authentication, session keys,
// symmetric encryption and on-key ECC key generation. Each answers SAR_NOTSUPPORTYETERR (and is
// logged and can be failed like every other call).
#include "driver/Call.h"
#include "driver/Exports.h"

using namespace pj::skf;
using namespace softkey::driver;

namespace {

ULONG NotSupported() { return SAR_NOTSUPPORTYETERR; }

}  // namespace

ULONG PJ_STDCALL SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen) {
    Call call("SKF_DevAuth");
    call.Handle("hDev", hDev).Buf("pbAuthData", pbAuthData).Num("ulLen", ulLen);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, RSAPUBLICKEYBLOB* pPubKey,
                                         BYTE* pbData, ULONG* pulDataLen, HANDLE* phSessionKey) {
    Call call("SKF_RSAExportSessionKey");
    call.Handle("hContainer", hContainer)
        .Hex("ulAlgId", ulAlgId)
        .Buf("pPubKey", pPubKey)
        .Buf("pbData", pbData)
        .Len("pulDataLen", pulDataLen)
        .Buf("phSessionKey", phSessionKey);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbWrapedData, ULONG ulWrapedLen,
                                      HANDLE* phKey) {
    Call call("SKF_ImportSessionKey");
    call.Handle("hContainer", hContainer)
        .Hex("ulAlgId", ulAlgId)
        .Buf("pbWrapedData", pbWrapedData)
        .Num("ulWrapedLen", ulWrapedLen)
        .Buf("phKey", phKey);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam) {
    Call call("SKF_EncryptInit");
    call.Handle("hKey", hKey).Num("IVLen", EncryptParam.IVLen).Num("PaddingType", EncryptParam.PaddingType);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_Encrypt(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                             ULONG* pulEncryptedLen) {
    Call call("SKF_Encrypt");
    call.Handle("hKey", hKey)
        .Buf("pbData", pbData)
        .Num("ulDataLen", ulDataLen)
        .Buf("pbEncryptedData", pbEncryptedData)
        .Len("pulEncryptedLen", pulEncryptedLen);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_EncryptFinal(HANDLE hKey, BYTE* pbEncryptedData, ULONG* pulEncryptedDataLen) {
    Call call("SKF_EncryptFinal");
    call.Handle("hKey", hKey).Buf("pbEncryptedData", pbEncryptedData).Len("pulEncryptedDataLen", pulEncryptedDataLen);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_SetSymmKey(DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey) {
    Call call("SKF_SetSymmKey");
    call.Handle("hDev", hDev).Buf("pbKey", pbKey).Hex("ulAlgID", ulAlgID).Buf("phKey", phKey);
    return call.Run(NotSupported);
}

ULONG PJ_STDCALL SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob) {
    Call call("SKF_GenECCKeyPair");
    call.Handle("hContainer", hContainer).Hex("ulAlgId", ulAlgId).Buf("pBlob", pBlob);
    return call.Run(NotSupported);
}
