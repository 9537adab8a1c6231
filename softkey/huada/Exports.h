// The soft Huada driver's exports: the eleven HS functions in the shapes of HsTypes.h
// (stdcall on 32-bit Windows, undecorated through the .def file); beside them the SoftKey_
// control interface of every soft driver (control/ControlExports.h).
// SOFTKEY_EXPORT is set by the build: default visibility natively, nothing on Windows where the
// .def file decides what is exported (so a variant can leave entries out).
#pragma once

#include <cstdint>

#include "huada/HsTypes.h"

#ifndef SOFTKEY_EXPORT
#define SOFTKEY_EXPORT
#endif

extern "C" {

SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSConnectDev(std::int32_t devNo, softkey::hs::HSHANDLE* dev);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSDisconnectDev(softkey::hs::HSHANDLE dev);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSErase(softkey::hs::HSHANDLE dev);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSCreateFile(softkey::hs::HSHANDLE dev, std::int32_t fileNo,
                                                             std::int32_t reserved1, std::int32_t reserved2,
                                                             std::int32_t reserved3, std::uint32_t size);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSWriteFile(softkey::hs::HSHANDLE dev, std::int32_t fileNo,
                                                            const void* data, std::uint32_t len);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSReadFile(softkey::hs::HSHANDLE dev, std::int32_t fileNo, void* buf,
                                                           std::uint32_t* len);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSDeleteFile(softkey::hs::HSHANDLE dev, std::int32_t fileNo);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSVerifyUserPin(softkey::hs::HSHANDLE dev, const char* pin);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSGetSerial(softkey::hs::HSHANDLE dev, char* serial);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSGetTotalSize(softkey::hs::HSHANDLE dev, std::uint32_t* size);
SOFTKEY_EXPORT softkey::hs::HSRESULT PJ_STDCALL HSGetFreeSize(softkey::hs::HSHANDLE dev, std::uint32_t* size);

}  // extern "C"
