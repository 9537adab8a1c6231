#include "token/KeyPlatform.h"

#include "token/AcceptedPlatforms.h"

namespace pj::token {

KeyPlatform ReadKeyPlatform(CUsbKeyBase& keyOperator) {
    KeyPlatform key;
    key.readResult = keyOperator.ReadKeyInfo(&key.record);
    if (key.readResult != kOk) return key;
    key.platform = PlatformNameFromUnitId(key.record.base.unitId, sizeof(key.record.base.unitId));
    key.accepted = IsAcceptedPlatform(key.platform);
    return key;
}

}  // namespace pj::token
