// The step GetSealCount and GetSealInfo both begin with: read the key information of the key
// and judge its issuing platform by the accepted-platform rule. The step itself traces nothing;
// each caller announces it with its own lines.
#pragma once

#include <string>

#include "token/KeyRecords.h"
#include "token/UsbKeyBase.h"

namespace pj::token {

struct KeyPlatform {
    // The operator's answer to ReadKeyInfo; the fields below are filled only when it is kOk.
    int readResult = kKeyUnreachable;
    KeyInfoRecord record{};
    // The key's platform name, as PlatformNameFromUnitId takes it from the unit id.
    std::string platform;
    bool accepted = false;
};

KeyPlatform ReadKeyPlatform(CUsbKeyBase& keyOperator);

}  // namespace pj::token
