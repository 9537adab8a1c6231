// The file-API interface of the second key family's vendor library ("HD_HardAPI"): eleven HS
// functions over numbered devices holding numbered files. The types, result values and function
// shapes the soft Huada driver exports, for the driver itself and for tests that bind it.
//
// Every function is stdcall on 32-bit Windows (exported undecorated) and returns a 32-bit int:
// 0 success, else one of the HS_ERR_ values below. A device handle is pointer-sized and opaque.
#pragma once

#include <cstdint>

#include "platform/CallingConvention.h"

namespace softkey::hs {

using HSRESULT = std::int32_t;
using HSHANDLE = void*;

constexpr HSRESULT HS_OK = 0;
// A null pointer where one is needed, a file number outside 0 to 65535, a reserved argument of
// HSCreateFile other than 0, a file size of 0.
constexpr HSRESULT HS_ERR_INVALID_PARAM = 0x0D000001;
// No key under that device number (or the key went away after it was connected).
constexpr HSRESULT HS_ERR_NO_DEVICE = 0x0D000002;
// A null, stale or foreign device handle.
constexpr HSRESULT HS_ERR_INVALID_HANDLE = 0x0D000003;
constexpr HSRESULT HS_ERR_FILE_NOT_FOUND = 0x0D000004;
constexpr HSRESULT HS_ERR_FILE_EXISTS = 0x0D000005;
// The new file is larger than the key's free space.
constexpr HSRESULT HS_ERR_NO_ROOM = 0x0D000006;
// A write longer than the file; nothing is written.
constexpr HSRESULT HS_ERR_OUT_OF_RANGE = 0x0D000007;
// A read buffer smaller than the file; the length variable then holds the file's size.
constexpr HSRESULT HS_ERR_BUFFER_TOO_SMALL = 0x0D000008;
// A wrong PIN; it cost a try.
constexpr HSRESULT HS_ERR_PIN_INCORRECT = 0x0D000009;
// No tries left: every PIN is refused, the right one included. The wrong PIN that uses up the
// last try answers this too.
constexpr HSRESULT HS_ERR_PIN_LOCKED = 0x0D00000A;
// An empty PIN or one over 64 bytes; it costs no try.
constexpr HSRESULT HS_ERR_PIN_LEN = 0x0D00000B;
// The key's store cannot be written, or an entry of it is damaged.
constexpr HSRESULT HS_ERR_STORE = 0x0D00000C;
constexpr HSRESULT HS_ERR_MEMORY = 0x0D00000D;
constexpr HSRESULT HS_ERR_UNKNOWN = 0x0D00000E;

// The serial text HSGetSerial writes, its NUL included, is never longer than this.
constexpr std::uint32_t kMaxSerialBytes = 64;

typedef HSRESULT(PJ_STDCALL* PFN_HSConnectDev)(std::int32_t devNo, HSHANDLE* dev);
typedef HSRESULT(PJ_STDCALL* PFN_HSDisconnectDev)(HSHANDLE dev);
typedef HSRESULT(PJ_STDCALL* PFN_HSErase)(HSHANDLE dev);
typedef HSRESULT(PJ_STDCALL* PFN_HSCreateFile)(HSHANDLE dev, std::int32_t fileNo, std::int32_t reserved1,
                                               std::int32_t reserved2, std::int32_t reserved3, std::uint32_t size);
typedef HSRESULT(PJ_STDCALL* PFN_HSWriteFile)(HSHANDLE dev, std::int32_t fileNo, const void* data,
                                              std::uint32_t len);
typedef HSRESULT(PJ_STDCALL* PFN_HSReadFile)(HSHANDLE dev, std::int32_t fileNo, void* buf, std::uint32_t* len);
typedef HSRESULT(PJ_STDCALL* PFN_HSDeleteFile)(HSHANDLE dev, std::int32_t fileNo);
typedef HSRESULT(PJ_STDCALL* PFN_HSVerifyUserPin)(HSHANDLE dev, const char* pin);
typedef HSRESULT(PJ_STDCALL* PFN_HSGetSerial)(HSHANDLE dev, char* serial);
typedef HSRESULT(PJ_STDCALL* PFN_HSGetTotalSize)(HSHANDLE dev, std::uint32_t* size);
typedef HSRESULT(PJ_STDCALL* PFN_HSGetFreeSize)(HSHANDLE dev, std::uint32_t* size);

}  // namespace softkey::hs
