// RawSignData: what is the same for every family (the arguments, the capacity the caller gave,
// copying the signature out); the signing itself is the family's raw signing entry.
#include "signing/RawSign.h"

#include <cstring>

#include "diag/Trace.h"
#include "token/RawSigner.h"

namespace pj::signing {

bool RawSignData(token::SessionContext& session, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength) {
    diag::Trace("CUsbKeyFactory::RawSignData---------------1");
    unsigned char produced[token::kRawSignatureCapacity] = {};
    std::uint32_t producedLength = token::kRawSignatureCapacity;
    diag::Trace("CUsbKeyFactory::RawSignData---------------2");
    if (signatureLength == nullptr || (data == nullptr && dataLength != 0)) return false;

    // Provider keys sign through their own service provider, not here.
    if (session.providerKind == token::kHuada || session.keyOperator == nullptr) return false;
    token::IRawSigner* signer = session.keyOperator->RawSigner();
    if (signer == nullptr) return false;

    static const unsigned char kNoData = 0;
    const char* pin = session.pin.Empty() ? nullptr : session.pin.CStr();
    if (!signer->SignRaw(data != nullptr ? data : &kNoData, dataLength, pin, session.pinKeySerial.c_str(), produced,
                         &producedLength)) {
        return false;
    }

    // A buffer too small still learns the length; the key has signed already.
    const std::uint32_t capacity = signature == nullptr ? 0 : *signatureLength;
    *signatureLength = producedLength;
    if (capacity < producedLength) return false;
    std::memcpy(signature, produced, producedLength);
    return true;
}

}  // namespace pj::signing
