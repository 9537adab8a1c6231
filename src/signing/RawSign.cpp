// RawSignData: signs caller data with the signing key of the session's SKF key, through the
// raw signing sequence over the operator's own driver binding.
#include "signing/RawSign.h"

#include <cstring>

#include "diag/Trace.h"
#include "signing/SignSequence.h"
#include "skf/GMKeyOperator.h"

namespace pj::signing {

bool RawSignData(api::SessionContext& session, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength) {
    diag::Trace("CUsbKeyFactory::RawSignData---------------1");
    unsigned char produced[kSignatureCapacity] = {};
    std::uint32_t producedLength = kSignatureCapacity;
    diag::Trace("CUsbKeyFactory::RawSignData---------------2");
    if (signatureLength == nullptr || (data == nullptr && dataLength != 0)) return false;

    // Only an SKF operator has the driver binding the sequence needs; provider keys sign
    // through their own service provider, not here.
    if (session.providerKind == api::kHuada) return false;
    auto* keyOperator = dynamic_cast<skf::CGMKeyOperator*>(session.keyOperator);
    if (keyOperator == nullptr) return false;

    SignSequence sequence(SigningDevice{keyOperator->Driver().Functions(), keyOperator->DeviceHandle(),
                                        keyOperator->ApplicationHandle(), keyOperator->KeptDeviceList(),
                                        [keyOperator] { keyOperator->MarkDisconnected(); }});
    static const unsigned char kNoData = 0;
    const char* pin = session.pin.Empty() ? nullptr : session.pin.CStr();
    if (!sequence.SignMessage(data != nullptr ? data : &kNoData, dataLength, pin, produced, &producedLength)) {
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
