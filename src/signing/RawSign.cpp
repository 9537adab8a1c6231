// RawSignData: what is the same for every family (the arguments, the capacity the caller gave,
// copying the signature out); the signing itself is the family's raw signing entry.
#include "signing/RawSign.h"

#include <cstring>

#include "diag/Trace.h"
#include "token/RawSigner.h"

namespace pj::signing {

namespace {

// What RawSignData and RawSignSm2Digest share: the session's signer and PIN, the room for the
// signature, and copying it out. sign is the signer's entry for the input.
template <typename SignWith>
bool SignThrough(token::SessionContext& session, unsigned char* signature, std::uint32_t* signatureLength,
                 SignWith sign) {
    unsigned char produced[token::kRawSignatureCapacity] = {};
    std::uint32_t producedLength = token::kRawSignatureCapacity;
    if (session.keyOperator == nullptr) return false;
    // The operator tells whether its family signs here: file-API keys sign through their own
    // service provider and offer no raw signing entry.
    token::IRawSigner* signer = session.keyOperator->RawSigner();
    if (signer == nullptr) return false;

    const char* pin = session.pin.Empty() ? nullptr : session.pin.CStr();
    if (!sign(*signer, pin, session.pinKeySerial.c_str(), produced, &producedLength)) return false;

    // A buffer too small still learns the length; the key has signed already.
    const std::uint32_t capacity = signature == nullptr ? 0 : *signatureLength;
    *signatureLength = producedLength;
    if (capacity < producedLength) return false;
    std::memcpy(signature, produced, producedLength);
    return true;
}

}  // namespace

bool RawSignData(token::SessionContext& session, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength) {
    diag::Trace("CUsbKeyFactory::RawSignData---------------1");
    diag::Trace("CUsbKeyFactory::RawSignData---------------2");
    if (signatureLength == nullptr || (data == nullptr && dataLength != 0)) return false;
    static const unsigned char kNoData = 0;
    return SignThrough(session, signature, signatureLength,
                       [&](token::IRawSigner& signer, const char* pin, const char* serial, unsigned char* out,
                           std::uint32_t* outLength) {
                           return signer.SignRaw(data != nullptr ? data : &kNoData, dataLength, pin, serial, out,
                                                 outLength);
                       });
}

bool RawSignSm2Digest(token::SessionContext& session, const unsigned char* e, std::uint32_t eLength,
                      unsigned char* signature, std::uint32_t* signatureLength) {
    if (signatureLength == nullptr || e == nullptr) return false;
    return SignThrough(session, signature, signatureLength,
                       [&](token::IRawSigner& signer, const char* pin, const char* serial, unsigned char* out,
                           std::uint32_t* outLength) {
                           return signer.SignSm2Digest(e, eLength, pin, serial, out, outLength);
                       });
}

}  // namespace pj::signing
