// The twenty exported functions: thin shells that reject a handle the library did not issue,
// hand the call on, and fold every outcome into their result. Nothing is thrown out of them.
// The public header is included so that a definition drifting from what clients are told is a
// compile error here.
#include "PJ_DidoRedoDave.h"

#include <cstdint>

#include "api/KeyCalls.h"
#include "api/Library.h"
#include "diag/Trace.h"
#include "platform/CallingConvention.h"
#include "platform/Platform.h"
#include "seal/SealInfo.h"
#include "signing/RawSign.h"

using pj::token::SessionContext;

namespace {

// A null handle, or any value the registry never issued, is answered as no handle.
SessionContext* FindSession(void* handle) {
    if (handle == nullptr) return nullptr;
    pj::api::CUsbKeyFactory* registry = pj::api::RegistryIfBuilt();
    return registry == nullptr ? nullptr : registry->FindSession(handle);
}

// The caller holds the library lock.
std::int32_t InitialSessionWork(void** handle) {
    // Nowhere to put the handle: no session is made, no key is asked.
    if (handle == nullptr) return 0;
    try {
        return pj::api::Registry().InitialSession(handle);
    } catch (...) {
        return 0;
    }
}

void CloseSessionWork(void* handle) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        if (SessionContext* session = FindSession(handle)) pj::api::Registry().CloseSession(*session);
    } catch (...) {
    }
}

std::int32_t GetSealCountWork(void* handle) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return -1;
        return pj::api::GetSealCount(pj::api::Registry(), *session);
    } catch (...) {
        return 0;
    }
}

bool GetSealInfoWork(void* handle, std::int32_t sealNumber, std::int32_t outputKind, unsigned char* output,
                     std::int32_t* length) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return false;
        return pj::seal::GetSealInfo(pj::api::Registry().StoredSealCount(), *session, sealNumber, outputKind, output,
                                     length);
    } catch (...) {
        return false;
    }
}

bool GetSerialWork(const char* firstLine, const char* secondLine, void* handle, char* serial,
                   std::int32_t* length) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        pj::diag::Trace(firstLine);
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return false;
        pj::diag::Trace(secondLine);
        return pj::api::GetSerial(*session, serial, length);
    } catch (...) {
        return false;
    }
}

bool VerifyUserPinWork(void* handle, const char* pin) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return false;
        return pj::api::VerifyUserPin(*session, pin);
    } catch (...) {
        return false;
    }
}

}  // namespace

extern "C" {

PJ_EXPORT void PJ_STDCALL CloseSession(void* handle) { CloseSessionWork(handle); }
PJ_EXPORT void PJ_STDCALL PJ_CloseSession(void* handle) { CloseSessionWork(handle); }
PJ_EXPORT void PJ_STDCALL ZR_CloseSession(void* handle) { CloseSessionWork(handle); }

PJ_EXPORT std::int32_t PJ_STDCALL GetSealCount(void* handle) { return GetSealCountWork(handle); }
PJ_EXPORT std::int32_t PJ_STDCALL PJ_GetSealCount(void* handle) { return GetSealCountWork(handle); }
PJ_EXPORT std::int32_t PJ_STDCALL ZR_GetSealCount(void* handle) { return GetSealCountWork(handle); }

PJ_EXPORT bool PJ_STDCALL GetSealInfo(void* handle, std::int32_t sealNumber, std::int32_t outputKind,
                                      unsigned char* output, std::int32_t* length) {
    return GetSealInfoWork(handle, sealNumber, outputKind, output, length);
}
PJ_EXPORT bool PJ_STDCALL PJ_GetSealInfo(void* handle, std::int32_t sealNumber, std::int32_t outputKind,
                                         unsigned char* output, std::int32_t* length) {
    return GetSealInfoWork(handle, sealNumber, outputKind, output, length);
}
PJ_EXPORT bool PJ_STDCALL ZR_GetSealInfo(void* handle, std::int32_t sealNumber, std::int32_t outputKind,
                                         unsigned char* output, std::int32_t* length) {
    return GetSealInfoWork(handle, sealNumber, outputKind, output, length);
}

PJ_EXPORT bool PJ_STDCALL GetSerial(void* handle, char* serial, std::int32_t* length) {
    return GetSerialWork("GetSerial---------------1", "GetSerial---------------2", handle, serial, length);
}
PJ_EXPORT bool PJ_STDCALL PJ_GetSerial(void* handle, char* serial, std::int32_t* length) {
    return GetSerialWork("PJ_DidoRedoDave::PJ_GetSerial---------------1",
                         "PJ_DidoRedoDave::PJ_GetSerial---------------2", handle, serial, length);
}
PJ_EXPORT bool PJ_STDCALL ZR_GetSerial(void* handle, char* serial, std::int32_t* length) {
    return GetSerialWork("PJ_DidoRedoDave::PJ_GetSerial---------------1",
                         "PJ_DidoRedoDave::PJ_GetSerial---------------2", handle, serial, length);
}

PJ_EXPORT bool PJ_STDCALL GetSignCert(void* handle, unsigned char* cert, std::uint32_t* length) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        pj::diag::Trace("GetSignCert---------------1");
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return false;
        pj::diag::Trace("GetSignCert---------------2");
        return pj::api::GetSignCert(*session, cert, length);
    } catch (...) {
        return false;
    }
}

PJ_EXPORT bool PJ_STDCALL InitialSession(void** handle) {
    const pj::platform::LibraryLockHolder lock;
    pj::diag::Trace("bool _stdcall InitialSession----------------1");
    return InitialSessionWork(handle) != 0;
}
PJ_EXPORT std::int32_t PJ_STDCALL PJ_InitialSession(void** handle) {
    const pj::platform::LibraryLockHolder lock;
    return InitialSessionWork(handle);
}
PJ_EXPORT bool PJ_STDCALL ZR_InitialSession(void** handle) {
    const pj::platform::LibraryLockHolder lock;
    return InitialSessionWork(handle) != 0;
}

PJ_EXPORT bool PJ_STDCALL RawSignData(void* handle, const unsigned char* data, std::uint32_t dataLength,
                                      unsigned char* signature, std::uint32_t* signatureLength) {
    const pj::platform::LibraryLockHolder lock;  // one caller at a time, library-wide
    try {
        pj::diag::Trace("RawSignData---------------1");
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return false;
        pj::diag::Trace("RawSignData---------------2");
        return pj::signing::RawSignData(*session, data, dataLength, signature, signatureLength);
    } catch (...) {
        return false;
    }
}

PJ_EXPORT bool PJ_STDCALL VerifyUserPin(void* handle, const char* pin) { return VerifyUserPinWork(handle, pin); }
PJ_EXPORT bool PJ_STDCALL PJ_VerifyUserPin(void* handle, const char* pin) { return VerifyUserPinWork(handle, pin); }
PJ_EXPORT bool PJ_STDCALL ZR_VerifyUserPin(void* handle, const char* pin) { return VerifyUserPinWork(handle, pin); }

}  // extern "C"
