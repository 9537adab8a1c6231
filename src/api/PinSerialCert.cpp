// VerifyUserPin, GetSerial and GetSignCert: thin calls that hand the request to the session's
// operator and copy the answer out.
#include <cstring>
#include <vector>

#include "api/KeyCalls.h"
#include "diag/Trace.h"
#include "token/RawSigner.h"
#include "token/ResultCodes.h"

namespace pj::api {

namespace {
const char* KindLine(const SessionContext& session, const char* skfApp, const char* haiTai, const char* other) {
    if (session.providerKind == token::kSkfApp) return skfApp;
    if (session.providerKind == token::kHaiTai) return haiTai;
    return other;
}
}  // namespace

bool VerifyUserPin(SessionContext& session, const char* pin) {
    diag::Trace(KindLine(session, "CUsbKeyFactory::VerifyUserKeyPin---------------1.4",
                         "CUsbKeyFactory::VerifyUserKeyPin---------------1.2",
                         "CUsbKeyFactory::VerifyUserKeyPin---------------1.3"));
    if (!token::FitsRememberedPin(pin)) return false;  // refused before the key counts a try
    if (session.keyOperator->VerifyUserKeyPin(pin) != token::kOk) return false;
    // Kept for signing on this session: every call closes the key's application, and with it the
    // key forgets the verification. It belongs to the key that accepted it: a key swapped in
    // since is never shown it.
    session.pin.Assign(pin);
    token::IRawSigner* signer = session.keyOperator->RawSigner();
    session.pinKeySerial = signer != nullptr ? signer->PinKeySerial() : "";
    return true;
}

bool GetSerial(SessionContext& session, char* serial, std::int32_t* length) {
    diag::Trace("CUsbKeyFactory::GetSerial---------------1");
    char buffer[token::kSerialBufferSize] = {};
    diag::Trace(KindLine(session, "CUsbKeyFactory::GetSerial---------------1.4",
                         "CUsbKeyFactory::GetSerial---------------1.2",
                         "CUsbKeyFactory::GetSerial---------------1.3"));
    if (length == nullptr) return false;
    if (session.keyOperator->ReadSerial(buffer) != token::kOk) return false;
    buffer[sizeof(buffer) - 1] = '\0';
    const std::size_t textLength = std::strlen(buffer);
    // A null buffer is the caller's size query.
    if (serial != nullptr) std::memcpy(serial, buffer, textLength + 1);
    *length = static_cast<std::int32_t>(textLength);
    return true;
}

bool GetSignCert(SessionContext& session, unsigned char* cert, std::uint32_t* length) {
    diag::Trace("CUsbKeyFactory::GetSignCert---------------1");
    if (length == nullptr) return false;
    std::vector<unsigned char> buffer(10240, 0);
    std::uint32_t certLength = static_cast<std::uint32_t>(buffer.size());
    if (session.keyOperator->ReadCert(buffer.data(), &certLength) != token::kOk) return false;
    if (certLength > buffer.size()) return false;
    const std::uint32_t capacity = cert == nullptr ? 0 : *length;
    *length = certLength;
    if (capacity < certLength) return false;
    std::memcpy(cert, buffer.data(), certLength);
    return true;
}

}  // namespace pj::api
