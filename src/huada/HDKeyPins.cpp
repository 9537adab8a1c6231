// The user PIN on Huada keys: presented to the driver once, remembered for the provider's
// operations only when the key accepted it. The driver tells a wrong PIN from a locked one, not
// the tries left.
#include <cstring>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "token/ResultCodes.h"
#include "token/SecretBuffer.h"

namespace pj::huada {

using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

int CHDKeyOperator::VerifyUserKeyPin(const char* pin) {
    lastPinAnswer_ = PinAnswer{};
    // A PIN that could not be remembered whole is refused before the key counts a try.
    const std::size_t length = pin == nullptr ? 0 : strnlen(pin, token::kRememberedPinCapacity);
    if (pin == nullptr || length >= token::kRememberedPinCapacity) {
        diag::Trace("证书口令不正确");
        return kTokenStepFailed;
    }
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("设备打开失败");
        return kKeyUnreachable;
    }
    const HSFunctionTable& fn = driver_->Functions();
    char presented[token::kRememberedPinCapacity] = {};
    std::memcpy(presented, pin, length);
    const std::int32_t result = driver_->Call("HSVerifyUserPin", fn.HSVerifyUserPin, device_, presented);
    token::WipeBytes(presented, sizeof(presented));
    lastPinAnswer_ = PinAnswer{fn.HSVerifyUserPin != nullptr, result};
    scope.Close();
    if (result != 0) {
        diag::Trace("证书口令不正确");
        return kTokenStepFailed;
    }
    rememberedPin_.Assign(pin);
    return kOk;
}

token::PinRefusal CHDKeyOperator::LastPinRefusal() const {
    using Kind = token::PinRefusal::Kind;
    if (!lastPinAnswer_.answered) return {Kind::NoAnswer, -1};
    switch (lastPinAnswer_.result) {
        case 0: return {Kind::Accepted, -1};
        case kHSPinLocked: return {Kind::Locked, 0};
        case kHSPinIncorrect: return {Kind::Wrong, -1};
        default: return {Kind::Other, -1};
    }
}

}  // namespace pj::huada
