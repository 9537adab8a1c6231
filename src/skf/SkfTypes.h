// GM/T 0016 smart-key interface: the types and function shapes that cross a driver boundary.
// Shared by the SKF binding of the library and by the soft SKF driver, so both sides agree on
// every layout byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CallingConvention.h"

namespace pj::skf {

using ULONG = std::uint32_t;  // 32 bits on every target, as the standard fixes it
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using CHAR = char;
using LPSTR = char*;
using HANDLE = void*;
using DEVHANDLE = HANDLE;
using HAPPLICATION = HANDLE;
using HCONTAINER = HANDLE;

// Result codes the library tests for (0 is success); the soft driver uses the full set.
constexpr ULONG SAR_OK = 0x00000000;
// The failure codes run without a gap from 0x0A000001 to 0x0A000032. They cross the boundary as
// plain numbers, so renumbering one here would make a driver's answer mean something else.
constexpr ULONG SAR_FAIL = 0x0A000001;
constexpr ULONG SAR_UNKNOWNERR = 0x0A000002;
constexpr ULONG SAR_NOTSUPPORTYETERR = 0x0A000003;
constexpr ULONG SAR_FILEERR = 0x0A000004;
constexpr ULONG SAR_INVALIDHANDLEERR = 0x0A000005;
constexpr ULONG SAR_INVALIDPARAMERR = 0x0A000006;
constexpr ULONG SAR_READFILEERR = 0x0A000007;
constexpr ULONG SAR_WRITEFILEERR = 0x0A000008;
constexpr ULONG SAR_NAMELENERR = 0x0A000009;
constexpr ULONG SAR_KEYUSAGEERR = 0x0A00000A;
constexpr ULONG SAR_MODULUSLENERR = 0x0A00000B;
constexpr ULONG SAR_NOTINITIALIZEERR = 0x0A00000C;
constexpr ULONG SAR_OBJERR = 0x0A00000D;
constexpr ULONG SAR_MEMORYERR = 0x0A00000E;
constexpr ULONG SAR_TIMEOUTERR = 0x0A00000F;
constexpr ULONG SAR_INDATALENERR = 0x0A000010;
constexpr ULONG SAR_INDATAERR = 0x0A000011;
constexpr ULONG SAR_GENRANDERR = 0x0A000012;
constexpr ULONG SAR_HASHOBJERR = 0x0A000013;
constexpr ULONG SAR_HASHERR = 0x0A000014;
constexpr ULONG SAR_GENRSAKEYERR = 0x0A000015;
constexpr ULONG SAR_RSAMODULUSLENERR = 0x0A000016;
constexpr ULONG SAR_CSPIMPRTPUBKEYERR = 0x0A000017;
constexpr ULONG SAR_RSAENCERR = 0x0A000018;
constexpr ULONG SAR_RSADECERR = 0x0A000019;
constexpr ULONG SAR_HASHNOTEQUALERR = 0x0A00001A;
constexpr ULONG SAR_KEYNOTFOUNTERR = 0x0A00001B;
constexpr ULONG SAR_CERTNOTFOUNTERR = 0x0A00001C;
constexpr ULONG SAR_NOTEXPORTERR = 0x0A00001D;
constexpr ULONG SAR_DECRYPTPADERR = 0x0A00001E;
constexpr ULONG SAR_MACLENERR = 0x0A00001F;
// Concerns the calls with an in-out length, such as PFN_SKF_ExportCertificate: the caller's buffer
// is shorter than the result, and the call can be repeated with a larger one.
constexpr ULONG SAR_BUFFER_TOO_SMALL = 0x0A000020;
constexpr ULONG SAR_KEYINFOTYPEERR = 0x0A000021;
constexpr ULONG SAR_NOT_EVENTERR = 0x0A000022;
constexpr ULONG SAR_DEVICE_REMOVED = 0x0A000023;
// A wrong PIN and a locked one are separate results: after the first, pulRetryCount of
// PFN_SKF_VerifyPIN tells how many tries remain; after the second, another try cannot help.
constexpr ULONG SAR_PIN_INCORRECT = 0x0A000024;
constexpr ULONG SAR_PIN_LOCKED = 0x0A000025;
constexpr ULONG SAR_PIN_INVALID = 0x0A000026;
constexpr ULONG SAR_PIN_LEN_RANGE = 0x0A000027;
constexpr ULONG SAR_USER_ALREADY_LOGGED_IN = 0x0A000028;
constexpr ULONG SAR_USER_PIN_NOT_INITIALIZED = 0x0A000029;
constexpr ULONG SAR_USER_TYPE_INVALID = 0x0A00002A;
constexpr ULONG SAR_APPLICATION_NAME_INVALID = 0x0A00002B;
constexpr ULONG SAR_APPLICATION_EXISTS = 0x0A00002C;
constexpr ULONG SAR_USER_NOT_LOGGED_IN = 0x0A00002D;
constexpr ULONG SAR_APPLICATION_NOT_EXISTS = 0x0A00002E;
constexpr ULONG SAR_FILE_ALREADY_EXIST = 0x0A00002F;
constexpr ULONG SAR_NO_ROOM = 0x0A000030;
constexpr ULONG SAR_FILE_NOT_EXIST = 0x0A000031;
constexpr ULONG SAR_REACH_MAX_CONTAINER_COUNT = 0x0A000032;

// Values for ulPINType of PFN_SKF_VerifyPIN. Zero is the administrator, so a PIN type left zeroed
// selects the administrator's PIN and not the user's.
constexpr ULONG ADMIN_TYPE = 0;
constexpr ULONG USER_TYPE = 1;
// An access right and not a PIN type: it belongs in the rights arguments of PFN_SKF_CreateFile and
// in FILEATTRIBUTE, never in ulPINType.
constexpr ULONG SECURE_ANYONE_ACCOUNT = 0x000000FF;

// The digest identifiers are single bits (1, 2, 4), so a capability mask such as AlgHashCap can
// hold several and be tested with a bitwise AND.
constexpr ULONG SGD_SM3 = 0x00000001;
// The standard user ID of SM2 signatures, with which the signer's Z value is computed.
constexpr char kSm2DefaultUserId[] = "1234567812345678";
// The array has 17 bytes with its NUL, so the length is 16. Passing 17 as ulIDLen would hash the
// NUL into Z and give signatures that other SM2 software rejects.
constexpr ULONG kSm2DefaultUserIdLength = sizeof(kSm2DefaultUserId) - 1;
constexpr ULONG SGD_SHA1 = 0x00000002;
constexpr ULONG SGD_SHA256 = 0x00000004;

// What PFN_SKF_GetContainerType reports. The answer decides between the RSA and ECC calls and
// which blob PFN_SKF_ExportPublicKey fills.
constexpr ULONG CONTAINER_TYPE_EMPTY = 0;
constexpr ULONG CONTAINER_TYPE_RSA = 1;
constexpr ULONG CONTAINER_TYPE_ECC = 2;

// The RSA limits count bytes (256 bytes are a 2048-bit modulus), while the ECC limits below count
// bits and need dividing by 8 before they size an array.
constexpr ULONG MAX_RSA_MODULUS_LEN = 256;
constexpr ULONG MAX_RSA_EXPONENT_LEN = 4;
constexpr ULONG ECC_MAX_XCOORDINATE_BITS_LEN = 512;
constexpr ULONG ECC_MAX_YCOORDINATE_BITS_LEN = 512;
constexpr ULONG ECC_MAX_MODULUS_BITS_LEN = 512;
constexpr ULONG MAX_IV_LEN = 32;

struct VERSION {
    BYTE major;
    BYTE minor;
};

// Natural alignment, as drivers are built: 296 bytes, serial number at 162, free space at 220.
struct DEVINFO {
    // The two version bytes put Manufacturer at offset 2, and the text fields follow without
    // padding: 2 + 64 + 64 + 32 gives 162 for the serial number.
    VERSION Version;
    CHAR Manufacturer[64];
    CHAR Issuer[64];
    CHAR Label[32];
    CHAR SerialNumber[32];
    VERSION HWVersion;
    VERSION FirmwareVersion;
    // The three version pairs and the texts end at 198, so the compiler inserts two padding bytes
    // and this field starts at 200. Packing the structure would move it and everything after it.
    ULONG AlgSymCap;
    ULONG AlgAsymCap;
    ULONG AlgHashCap;
    ULONG DevAuthAlgId;
    ULONG TotalSpace;
    ULONG FreeSpace;
    ULONG MaxECCBufferSize;
    ULONG MaxBufferSize;
    BYTE Reserved[64];
};

// Three 32-bit fields follow a 32-byte name, which makes 44 bytes without padding.
// PFN_SKF_GetFileInfo has the driver fill it in the caller's memory, so a size mismatch would
// overwrite what lies next to it.
struct FILEATTRIBUTE {
    CHAR FileName[32];
    ULONG FileSize;
    ULONG ReadRights;
    ULONG WriteRights;
};

// Takes 4 + 4 + 256 + 4 = 268 bytes whatever the key size. BitLen gives the real modulus length,
// so a 1024-bit key uses only 128 of the 256 modulus bytes.
struct RSAPUBLICKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
};

// The coordinate arrays have 512 / 8 = 64 bytes each, but a 256-bit SM2 coordinate needs only 32
// of them. Take the key size from BitLen and not from the array size.
struct ECCPUBLICKEYBLOB {
    ULONG BitLen;
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
};

// Two fixed 64-byte numbers and no length field, so the curve size must be known from the key.
// This is not the DER form that certificates and most other software use for the same pair.
struct ECCSIGNATUREBLOB {
    BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
};

// IVLen says how much of the 32-byte IV array counts; a 16-byte block cipher IV leaves the other
// half unused.
struct BLOCKCIPHERPARAM {
    BYTE IV[MAX_IV_LEN];
    ULONG IVLen;
    ULONG PaddingType;
    ULONG FeedBitLen;
};

// These checks stop the build when a packing option or an edited field shifts the layout. Without
// them the mismatch would show only at run time, as wrong values or overwritten memory.
static_assert(sizeof(DEVINFO) == 296, "device information record under natural alignment");
static_assert(offsetof(DEVINFO, SerialNumber) == 162, "serial number offset");
static_assert(offsetof(DEVINFO, FreeSpace) == 220, "free space offset");
static_assert(sizeof(FILEATTRIBUTE) == 44, "file attribute record");
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132, "ECC public key blob");
static_assert(sizeof(ECCSIGNATUREBLOB) == 128, "ECC signature blob");

// Function shapes of the 38 driver entries the library binds, in GM/T 0016 argument order.
extern "C" {
typedef ULONG(PJ_STDCALL* PFN_SKF_EnumDev)(BOOL bPresent, LPSTR szNameList, ULONG* pulSize);
typedef ULONG(PJ_STDCALL* PFN_SKF_ConnectDev)(LPSTR szName, DEVHANDLE* phDev);
typedef ULONG(PJ_STDCALL* PFN_SKF_DisConnectDev)(DEVHANDLE hDev);
typedef ULONG(PJ_STDCALL* PFN_SKF_GetDevInfo)(DEVHANDLE hDev, DEVINFO* pDevInfo);
typedef ULONG(PJ_STDCALL* PFN_SKF_VerifyPIN)(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                             ULONG* pulRetryCount);
// The PIN management entries that key management uses beside the library's 38.
typedef ULONG(PJ_STDCALL* PFN_SKF_GetPINInfo)(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                                              ULONG* pulRemainRetryCount, BOOL* pbDefaultPin);
typedef ULONG(PJ_STDCALL* PFN_SKF_ChangePIN)(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                                             LPSTR szNewPin, ULONG* pulRetryCount);
typedef ULONG(PJ_STDCALL* PFN_SKF_UnblockPIN)(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                                              ULONG* pulRetryCount);
typedef ULONG(PJ_STDCALL* PFN_SKF_EnumApplication)(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize);
typedef ULONG(PJ_STDCALL* PFN_SKF_OpenApplication)(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication);
typedef ULONG(PJ_STDCALL* PFN_SKF_CreateApplication)(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                                     ULONG dwAdminPinRetryCount, LPSTR szUserPin,
                                                     ULONG dwUserPinRetryCount, ULONG dwCreateFileRights,
                                                     HAPPLICATION* phApplication);
typedef ULONG(PJ_STDCALL* PFN_SKF_CreateFile)(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                                              ULONG ulReadRights, ULONG ulWriteRights);
typedef ULONG(PJ_STDCALL* PFN_SKF_WriteFile)(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                             BYTE* pbData, ULONG ulSize);
typedef ULONG(PJ_STDCALL* PFN_SKF_DevAuth)(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_GenRandom)(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_RSAExportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId,
                                                       RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData,
                                                       ULONG* pulDataLen, HANDLE* phSessionKey);
typedef ULONG(PJ_STDCALL* PFN_SKF_EnumContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                                 ULONG* pulSize);
typedef ULONG(PJ_STDCALL* PFN_SKF_OpenContainer)(HAPPLICATION hApplication, LPSTR szContainerName,
                                                 HCONTAINER* phContainer);
typedef ULONG(PJ_STDCALL* PFN_SKF_ImportSessionKey)(HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbWrapedData,
                                                    ULONG ulWrapedLen, HANDLE* phKey);
typedef ULONG(PJ_STDCALL* PFN_SKF_EncryptInit)(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
typedef ULONG(PJ_STDCALL* PFN_SKF_Encrypt)(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                                           ULONG* pulEncryptedLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_EncryptFinal)(HANDLE hKey, BYTE* pbEncryptedData, ULONG* pulEncryptedDataLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_SetSymmKey)(DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey);
typedef ULONG(PJ_STDCALL* PFN_SKF_ReadFile)(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                            ULONG ulSize, BYTE* pbOutData, ULONG* pulOutLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_GetFileInfo)(HAPPLICATION hApplication, LPSTR szFileName,
                                               FILEATTRIBUTE* pFileInfo);
typedef ULONG(PJ_STDCALL* PFN_SKF_DeleteFile)(HAPPLICATION hApplication, LPSTR szFileName);
typedef ULONG(PJ_STDCALL* PFN_SKF_ExportPublicKey)(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                                   ULONG* pulBlobLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_ExportCertificate)(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                                     ULONG* pulCertLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_RSASignData)(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                                               BYTE* pbSignature, ULONG* pulSignLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_ECCSignData)(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                                               ECCSIGNATUREBLOB* pSignature);
typedef ULONG(PJ_STDCALL* PFN_SKF_DigestInit)(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey,
                                              BYTE* pucID, ULONG ulIDLen, HANDLE* phHash);
typedef ULONG(PJ_STDCALL* PFN_SKF_DigestUpdate)(HANDLE hHash, BYTE* pbData, ULONG ulDataLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_DigestFinal)(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_GenECCKeyPair)(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob);
typedef ULONG(PJ_STDCALL* PFN_SKF_Digest)(HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData,
                                          ULONG* pulHashLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_RSAVerify)(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData,
                                             ULONG ulDataLen, BYTE* pbSignature, ULONG ulSignLen);
typedef ULONG(PJ_STDCALL* PFN_SKF_GetContainerType)(HCONTAINER hContainer, ULONG* pulContainerType);
typedef ULONG(PJ_STDCALL* PFN_SKF_ECCVerify)(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                                             ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature);
typedef ULONG(PJ_STDCALL* PFN_SKF_CloseApplication)(HAPPLICATION hApplication);
typedef ULONG(PJ_STDCALL* PFN_SKF_CloseContainer)(HCONTAINER hContainer);
typedef ULONG(PJ_STDCALL* PFN_SKF_EnumFiles)(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize);
}

}  // namespace pj::skf
