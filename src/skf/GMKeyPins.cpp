// The user PIN on SKF keys: its verification (remembered, with the serial of the key that
// accepted it, for the re-authentication before a signature), and the PIN as key management
// sees it: the tries the key counts, changing the PIN and unblocking it with the administrator
// PIN. The exports use only the verification; sealkey uses all of it.
#include <cstring>
#include <vector>

#include "skf/GMKeyOperator.h"
#include "skf/KeyWalks.h"
#include "token/ResultCodes.h"
#include "token/SessionContext.h"
#include "token/SecretBuffer.h"

namespace pj::skf {

using token::kBadArgument;
using token::kOk;
using token::kTokenStepFailed;

namespace {

// A writable copy of a PIN for the driver, wiped when it goes; empty when the PIN is missing or
// longer than the operator presents.
class PresentedPin {
public:
    explicit PresentedPin(const char* pin) {
        if (pin == nullptr) return;
        const std::size_t length = strnlen(pin, kLongestPresentedPin + 1);
        if (length == 0 || length > kLongestPresentedPin) return;
        text_.assign(pin, pin + length);
        text_.push_back('\0');
    }
    ~PresentedPin() { token::WipeBytes(text_.data(), text_.size()); }
    PresentedPin(const PresentedPin&) = delete;
    PresentedPin& operator=(const PresentedPin&) = delete;

    bool Usable() const { return !text_.empty(); }
    LPSTR Text() { return text_.data(); }

private:
    std::vector<char> text_;
};

}  // namespace

// ---- verification ----------------------------------------------------------------------------

int CGMKeyOperator::VerifyUserKeyPin(const char* pin) {
    sink_("GMKeyOperator...VerifyUserKeyPin...1");
    // A PIN that could not be remembered whole for the re-authentication is refused before the
    // key counts a try.
    if (!token::FitsRememberedPin(pin)) return token::kBadArgument;
    SessionScope scope(*this);
    scope.Connect();  // a failure shows in the next step
    sink_("GMKeyOperator...VerifyUserKeyPin...2");
    if (scope.Open() != kOk) return kTokenStepFailed;
    sink_("GMKeyOperator...VerifyUserKeyPin...3");
    if (!PresentUserPin(pin)) return kTokenStepFailed;
    // The key that accepted it, asked on the same connection: a PIN is presented later only to
    // that key (a key pulled out meanwhile takes this handle with it, so the answer is its own).
    const std::string serial = ConnectedSerial();
    if (serial.empty()) return kTokenStepFailed;
    sink_("GMKeyOperator...VerifyUserKeyPin...4");
    rememberedPin_.Assign(pin);
    pinKeySerial_ = serial;
    scope.Close();
    sink_("GMKeyOperator...VerifyUserKeyPin...5");
    return kOk;
}

bool CGMKeyOperator::Reauthenticate() {
    return !rememberedPin_.Empty() && ConnectedSerial() == pinKeySerial_ && PresentUserPin(rememberedPin_.CStr());
}

bool CGMKeyOperator::PresentUserPin(const char* pin) {
    lastPinAnswer_ = PinAnswer{};
    return PresentPin(pin, [this](LPSTR presented) {
        ULONG retries = 0;
        const ULONG result = driver_->VerifyPIN(application_, presented, &retries);
        lastPinAnswer_ = PinAnswer{true, result, retries};
        return result;
    });
}

// ---- key management ----------------------------------------------------------------------------

int CGMKeyOperator::ReadUserPinInfo(ULONG* maxRetries, ULONG* retriesLeft, bool* isDefault) {
    if (maxRetries == nullptr || retriesLeft == nullptr || isDefault == nullptr) return kBadArgument;
    sink_("GMKeyOperator...ReadUserPinInfo...1");
    SessionScope scope(*this);
    if (int rc = scope.ConnectAndOpen(); rc != kOk) return rc;
    ULONG most = 0;
    ULONG left = 0;
    BOOL byDefault = 0;
    const ULONG result = driver_->GetPINInfo(application_, USER_TYPE, &most, &left, &byDefault);
    scope.Close();
    sink_("GMKeyOperator...ReadUserPinInfo...2:%ld", static_cast<long>(result));
    if (result != SAR_OK) return kTokenStepFailed;
    *maxRetries = most;
    *retriesLeft = left;
    *isDefault = byDefault != 0;
    return kOk;
}

int CGMKeyOperator::ReadUserPinTries(token::UserPinTries* tries) {
    if (tries == nullptr) return kBadArgument;
    ULONG most = 0;
    ULONG left = 0;
    bool isDefault = false;
    if (const int result = ReadUserPinInfo(&most, &left, &isDefault); result != kOk) return result;
    tries->most = most;
    tries->left = left;
    return kOk;
}

// SAR_PIN_INCORRECT comes with the tries left; the one that used up the last try locked the PIN.
token::PinRefusal CGMKeyOperator::LastPinRefusal() const {
    using Kind = token::PinRefusal::Kind;
    const PinAnswer& answer = lastPinAnswer_;
    if (!answer.answered) return {Kind::NoAnswer, -1};
    switch (answer.result) {
        case SAR_OK: return {Kind::Accepted, -1};
        case SAR_PIN_LOCKED: return {Kind::Locked, 0};
        case SAR_PIN_INCORRECT:
            return {answer.retries == 0 ? Kind::Locked : Kind::Wrong, static_cast<long>(answer.retries)};
        case SAR_PIN_LEN_RANGE: return {Kind::Length, -1};
        default: return {Kind::Other, -1};
    }
}

int CGMKeyOperator::ChangeUserPin(const char* oldPin, const char* newPin) {
    sink_("GMKeyOperator...ChangeUserPin...1");
    lastPinAnswer_ = PinAnswer{};
    PresentedPin oldText(oldPin);
    PresentedPin newText(newPin);
    if (!oldText.Usable() || !newText.Usable()) return kBadArgument;
    SessionScope scope(*this);
    if (int rc = scope.ConnectAndOpen(); rc != kOk) return rc;
    ULONG retries = 0;
    const ULONG result = driver_->ChangePIN(application_, USER_TYPE, oldText.Text(), newText.Text(), &retries);
    lastPinAnswer_ = PinAnswer{driver_->PinFunctions().ChangePIN != nullptr, result, retries};
    scope.Close();
    sink_("GMKeyOperator...ChangeUserPin...2:%ld", static_cast<long>(result));
    if (result != SAR_OK) return kTokenStepFailed;
    // The key now takes the new PIN; a write that re-authenticates must present that one.
    if (!rememberedPin_.Empty()) rememberedPin_.Assign(newText.Text());
    return kOk;
}

int CGMKeyOperator::UnblockUserPin(const char* adminPin, const char* newUserPin) {
    sink_("GMKeyOperator...UnblockUserPin...1");
    lastPinAnswer_ = PinAnswer{};
    PresentedPin adminText(adminPin);
    PresentedPin userText(newUserPin);
    if (!adminText.Usable() || !userText.Usable()) return kBadArgument;
    SessionScope scope(*this);
    if (int rc = scope.ConnectAndOpen(); rc != kOk) return rc;
    ULONG retries = 0;
    const ULONG result = driver_->UnblockPIN(application_, adminText.Text(), userText.Text(), &retries);
    lastPinAnswer_ = PinAnswer{driver_->PinFunctions().UnblockPIN != nullptr, result, retries};
    scope.Close();
    sink_("GMKeyOperator...UnblockUserPin...2:%ld", static_cast<long>(result));
    return result == SAR_OK ? kOk : kTokenStepFailed;
}

}  // namespace pj::skf
