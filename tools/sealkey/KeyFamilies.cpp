#include "KeyFamilies.h"

#include "huada/HDKeyOperator.h"
#include "skf/GMKeyOperator.h"
#include "token/ResultCodes.h"

namespace sealkey {

const char* const kFileKeyUnblock =
    "the file-API driver has no call to unblock it, so sealkey cannot: the key's issuer unblocks it with the "
    "vendor's own tool, or issues a new key";
const char* const kFileKeyUnblockBy = "the key's issuer unblocks it with the vendor's own tool, or issues a new key";

PinVerdict VerdictOf(const pj::token::CUsbKeyBase& key) {
    using Kind = pj::token::PinRefusal::Kind;
    const pj::token::PinRefusal refusal = key.LastPinRefusal();
    PinVerdict verdict;
    if (refusal.kind == Kind::Locked) {
        verdict.kind = PinVerdict::Kind::Locked;
    } else if (refusal.kind == Kind::Wrong) {
        verdict.kind = PinVerdict::Kind::Wrong;
    } else {
        return verdict;
    }
    verdict.triesLeft = refusal.triesLeft;
    // A driver that cannot unblock the PIN leaves that to the key's issuer.
    if (!key.ManagesUserPin()) verdict.unblock = kFileKeyUnblock;
    return verdict;
}

std::unique_ptr<FamilyKey> BindKey(KeyFamily family, const std::string& driverPath) {
    if (family == KeyFamily::File) return std::make_unique<FamilyKey>(family, std::make_unique<pj::huada::CHDKeyOperator>());
    return std::make_unique<FamilyKey>(family, std::make_unique<pj::skf::CGMKeyOperator>(driverPath.c_str()));
}

}  // namespace sealkey
