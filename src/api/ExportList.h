// The twenty exports as one list: name, kind of result, parameters. The definitions are declared
// from it (api/Exports.cpp) and the public header is held against it (api/ExportHeaderCheck.cpp),
// so neither can drift from the other.
//
// A one-byte bool result (kind Bool) is defined as a 32-bit 0 or 1: the compiler is free to leave
// anything in the upper bytes of the result register beside a one-byte bool, and a client that
// declares the result as a 4-byte BOOL (C#'s default marshalling, VB's Long) reads the whole
// register. The header keeps the one-byte bool its clients were given.
#pragma once

#define PJ_EXPORT_LIST(X)                                                                                  \
    X(Void, CloseSession, (void* handle))                                                                  \
    X(Void, PJ_CloseSession, (void* handle))                                                               \
    X(Void, ZR_CloseSession, (void* handle))                                                               \
    X(Int32, GetSealCount, (void* handle))                                                                 \
    X(Int32, PJ_GetSealCount, (void* handle))                                                              \
    X(Int32, ZR_GetSealCount, (void* handle))                                                              \
    X(Bool, GetSealInfo,                                                                                   \
      (void* handle, std::int32_t sealNumber, std::int32_t outputKind, unsigned char* output, std::int32_t* length)) \
    X(Bool, PJ_GetSealInfo,                                                                                \
      (void* handle, std::int32_t sealNumber, std::int32_t outputKind, unsigned char* output, std::int32_t* length)) \
    X(Bool, ZR_GetSealInfo,                                                                                \
      (void* handle, std::int32_t sealNumber, std::int32_t outputKind, unsigned char* output, std::int32_t* length)) \
    X(Bool, GetSerial, (void* handle, char* serial, std::int32_t* length))                                 \
    X(Bool, PJ_GetSerial, (void* handle, char* serial, std::int32_t* length))                              \
    X(Bool, ZR_GetSerial, (void* handle, char* serial, std::int32_t* length))                              \
    X(Bool, GetSignCert, (void* handle, unsigned char* cert, std::uint32_t* length))                       \
    X(Bool, InitialSession, (void** handle))                                                               \
    X(Int32, PJ_InitialSession, (void** handle))                                                           \
    X(Bool, ZR_InitialSession, (void** handle))                                                            \
    X(Bool, RawSignData,                                                                                   \
      (void* handle, const unsigned char* data, std::uint32_t dataLength, unsigned char* signature,         \
       std::uint32_t* signatureLength))                                                                    \
    X(Bool, VerifyUserPin, (void* handle, const char* pin))                                                \
    X(Bool, PJ_VerifyUserPin, (void* handle, const char* pin))                                             \
    X(Bool, ZR_VerifyUserPin, (void* handle, const char* pin))
