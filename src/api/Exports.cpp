// The twenty exported functions: thin shells that reject a handle the library did not issue,
// hand the call on, and fold every outcome into their result. Nothing is thrown out of them.
// They are declared from api/ExportList.h, which the public header is held against, so a
// definition drifting from what clients are told is a compile error.
#include <cstdint>

#include "api/ExportList.h"
#include "api/KeyCalls.h"
#include "api/Library.h"
#include "diag/Trace.h"
#include "platform/CallingConvention.h"
#include "platform/Platform.h"
#include "seal/SealInfo.h"
#include "signing/RawSign.h"
#include "token/DriverCalls.h"

using pj::token::SessionContext;

// A bool result leaves the library as a whole 32-bit 0 or 1 (api/ExportList.h).
using ExportBool = std::uint32_t;
using ExportInt32 = std::int32_t;
using ExportVoid = void;

#define PJ_DECLARE_EXPORT(kind, name, parameters) \
    extern "C" PJ_EXPORT PJ_WIDE_RESULT_ENTRY Export##kind PJ_STDCALL name parameters;
PJ_EXPORT_LIST(PJ_DECLARE_EXPORT)
#undef PJ_DECLARE_EXPORT

namespace {

constexpr ExportBool Whole(bool result) { return result ? 1u : 0u; }

// The one shape of every export: the library-wide lock (one caller at a time), then the call's
// work, which catches whatever it throws and answers with its failure result.
template <typename Work, typename... Args>
auto UnderLibraryLock(Work work, Args... args) {
    const pj::platform::LibraryLockHolder lock;
    return work(args...);
}

// A null handle, or any value the registry never issued, is answered as no handle.
SessionContext* FindSession(void* handle) {
    // Returns before the registry is consulted, so null can never match an entry.
    if (handle == nullptr) return nullptr;
    // Until a registry has been built no handle can have been issued, so a null registry gives the
    // same answer as an unknown handle. Callers that get a session back may therefore use
    // Registry() afterwards, knowing it already exists.
    pj::api::CUsbKeyFactory* registry = pj::api::RegistryIfBuilt();
    return registry == nullptr ? nullptr : registry->FindSession(handle);
}

// The work of each export; the caller holds the library lock.

std::int32_t InitialSessionWork(void** handle) {
    // Nowhere to put the handle: no session is made, no key is asked.
    if (handle == nullptr) return 0;
    try {
        // Registry() sits inside the try so that an exception from building the registry, as well
        // as one from opening the session, becomes 0. That is also the result for a null handle
        // pointer, so the caller cannot tell the two apart.
        return pj::api::Registry().InitialSession(handle);
    } catch (...) {
        return 0;
    }
}

// The undecorated InitialSession announces itself first.
std::int32_t TracedInitialSessionWork(void** handle) {
    pj::diag::Trace("bool _stdcall InitialSession----------------1");
    return InitialSessionWork(handle);
}

void CloseSessionWork(void* handle) {
    try {
        if (SessionContext* session = FindSession(handle)) pj::api::Registry().CloseSession(*session);
    } catch (...) {
    }
}

// The session of handle, for one export's work inside the export-call bounds: noSession when
// the handle names none, failed when anything throws. before and found, when given, are traced
// before the look-up and once the session is found.
template <typename Result, typename Work>
Result OnSession(void* handle, Result noSession, Result failed, Work work, const char* before = nullptr,
                 const char* found = nullptr) {
    try {
        if (before != nullptr) pj::diag::Trace(before);
        SessionContext* session = FindSession(handle);
        if (session == nullptr) return noSession;
        if (found != nullptr) pj::diag::Trace(found);
        const pj::token::ExportCallScope call(session->keyOperator);
        return work(*session);
    } catch (...) {
        return failed;
    }
}

std::int32_t GetSealCountWork(void* handle) {
    return OnSession(handle, std::int32_t{-1}, std::int32_t{0},
                     [](SessionContext& session) { return pj::api::GetSealCount(pj::api::Registry(), session); });
}

bool GetSealInfoWork(void* handle, std::int32_t sealNumber, std::int32_t outputKind, unsigned char* output,
                     std::int32_t* length) {
    return OnSession(handle, false, false, [&](SessionContext& session) {
        return pj::seal::GetSealInfo(pj::api::Registry().StoredSealCount(), session, sealNumber, outputKind, output,
                                     length);
    });
}

bool GetSerialWork(const char* firstLine, const char* secondLine, void* handle, char* serial,
                   std::int32_t* length) {
    return OnSession(
        handle, false, false, [&](SessionContext& session) { return pj::api::GetSerial(session, serial, length); },
        firstLine, secondLine);
}

bool GetSignCertWork(void* handle, unsigned char* cert, std::uint32_t* length) {
    return OnSession(
        handle, false, false, [&](SessionContext& session) { return pj::api::GetSignCert(session, cert, length); },
        "GetSignCert---------------1", "GetSignCert---------------2");
}

bool RawSignDataWork(void* handle, const unsigned char* data, std::uint32_t dataLength, unsigned char* signature,
                     std::uint32_t* signatureLength) {
    return OnSession(
        handle, false, false,
        [&](SessionContext& session) {
            return pj::signing::RawSignData(session, data, dataLength, signature, signatureLength);
        },
        "RawSignData---------------1", "RawSignData---------------2");
}

bool VerifyUserPinWork(void* handle, const char* pin) {
    return OnSession(handle, false, false,
                     [&](SessionContext& session) { return pj::api::VerifyUserPin(session, pin); });
}

}  // namespace

extern "C" {

PJ_EXPORT void PJ_STDCALL CloseSession(void* handle) { UnderLibraryLock(CloseSessionWork, handle); }
PJ_EXPORT void PJ_STDCALL PJ_CloseSession(void* handle) { UnderLibraryLock(CloseSessionWork, handle); }
PJ_EXPORT void PJ_STDCALL ZR_CloseSession(void* handle) { UnderLibraryLock(CloseSessionWork, handle); }

PJ_EXPORT std::int32_t PJ_STDCALL GetSealCount(void* handle) { return UnderLibraryLock(GetSealCountWork, handle); }
PJ_EXPORT std::int32_t PJ_STDCALL PJ_GetSealCount(void* handle) { return UnderLibraryLock(GetSealCountWork, handle); }
PJ_EXPORT std::int32_t PJ_STDCALL ZR_GetSealCount(void* handle) { return UnderLibraryLock(GetSealCountWork, handle); }

PJ_EXPORT ExportBool PJ_STDCALL GetSealInfo(void* handle, std::int32_t sealNumber, std::int32_t outputKind,
                                            unsigned char* output, std::int32_t* length) {
    return Whole(UnderLibraryLock(GetSealInfoWork, handle, sealNumber, outputKind, output, length));
}
PJ_EXPORT ExportBool PJ_STDCALL PJ_GetSealInfo(void* handle, std::int32_t sealNumber, std::int32_t outputKind,
                                               unsigned char* output, std::int32_t* length) {
    return Whole(UnderLibraryLock(GetSealInfoWork, handle, sealNumber, outputKind, output, length));
}
PJ_EXPORT ExportBool PJ_STDCALL ZR_GetSealInfo(void* handle, std::int32_t sealNumber, std::int32_t outputKind,
                                               unsigned char* output, std::int32_t* length) {
    return Whole(UnderLibraryLock(GetSealInfoWork, handle, sealNumber, outputKind, output, length));
}

PJ_EXPORT ExportBool PJ_STDCALL GetSerial(void* handle, char* serial, std::int32_t* length) {
    return Whole(UnderLibraryLock(GetSerialWork, "GetSerial---------------1", "GetSerial---------------2", handle,
                                  serial, length));
}
PJ_EXPORT ExportBool PJ_STDCALL PJ_GetSerial(void* handle, char* serial, std::int32_t* length) {
    return Whole(UnderLibraryLock(GetSerialWork, "PJ_DidoRedoDave::PJ_GetSerial---------------1",
                                  "PJ_DidoRedoDave::PJ_GetSerial---------------2", handle, serial, length));
}
PJ_EXPORT ExportBool PJ_STDCALL ZR_GetSerial(void* handle, char* serial, std::int32_t* length) {
    return Whole(UnderLibraryLock(GetSerialWork, "PJ_DidoRedoDave::PJ_GetSerial---------------1",
                                  "PJ_DidoRedoDave::PJ_GetSerial---------------2", handle, serial, length));
}

PJ_EXPORT ExportBool PJ_STDCALL GetSignCert(void* handle, unsigned char* cert, std::uint32_t* length) {
    return Whole(UnderLibraryLock(GetSignCertWork, handle, cert, length));
}

PJ_EXPORT ExportBool PJ_STDCALL InitialSession(void** handle) {
    return Whole(UnderLibraryLock(TracedInitialSessionWork, handle) != 0);
}
PJ_EXPORT std::int32_t PJ_STDCALL PJ_InitialSession(void** handle) { return UnderLibraryLock(InitialSessionWork, handle); }
PJ_EXPORT ExportBool PJ_STDCALL ZR_InitialSession(void** handle) {
    return Whole(UnderLibraryLock(InitialSessionWork, handle) != 0);
}

PJ_EXPORT ExportBool PJ_STDCALL RawSignData(void* handle, const unsigned char* data, std::uint32_t dataLength,
                                            unsigned char* signature, std::uint32_t* signatureLength) {
    return Whole(UnderLibraryLock(RawSignDataWork, handle, data, dataLength, signature, signatureLength));
}

PJ_EXPORT ExportBool PJ_STDCALL VerifyUserPin(void* handle, const char* pin) {
    return Whole(UnderLibraryLock(VerifyUserPinWork, handle, pin));
}
PJ_EXPORT ExportBool PJ_STDCALL PJ_VerifyUserPin(void* handle, const char* pin) {
    return Whole(UnderLibraryLock(VerifyUserPinWork, handle, pin));
}
PJ_EXPORT ExportBool PJ_STDCALL ZR_VerifyUserPin(void* handle, const char* pin) {
    return Whole(UnderLibraryLock(VerifyUserPinWork, handle, pin));
}

}  // extern "C"
