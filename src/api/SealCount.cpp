// GetSealCount: the number of seals on a key issued to an accepted platform. A success is also
// stored library-wide; GetSealInfo refuses to work while that count is 0.
#include "api/KeyCalls.h"
#include "diag/LogSink.h"
#include "diag/Trace.h"
#include "token/KeyPlatform.h"
#include "token/ResultCodes.h"

namespace pj::api {

std::int32_t GetSealCount(CUsbKeyFactory& registry, SessionContext& session) {
    const char* self = "CUsbKeyFactory::_GetSealCount";
    const diag::LogSink sink = diag::ResolveLogSink();
    sink("%s---------1", self);
    diag::Trace("CUsbKeyFactory::GetSealCount---------------0");

    const char* before = "CUsbKeyFactory::GetSealCount---------------1.14";
    const char* after = "CUsbKeyFactory::GetSealCount---------------1.15";
    if (session.providerKind == token::kSkfApp) {
        before = "CUsbKeyFactory::GetSealCount---------------1.16";
        after = "CUsbKeyFactory::GetSealCount---------------1.17";
    } else if (session.providerKind == token::kHaiTai) {
        before = "CUsbKeyFactory::GetSealCount---------------1.12";
        after = "CUsbKeyFactory::GetSealCount---------------1.13";
    }
    diag::Trace(before);
    const token::KeyPlatform key = token::ReadKeyPlatform(*session.keyOperator);
    diag::Trace(after);
    if (key.readResult != token::kOk) return 0;

    sink("%s---------2", self);
    sink("%s---------2.1::%s", self, key.platform.c_str());
    diag::Trace(key.platform.c_str());
    if (!key.accepted) {
        sink("%s---------2.1.0", self);
        return 0;
    }
    std::int32_t count = 0;
    for (const token::SealSlot& slot : key.record.slots) {
        sink("%s---------2.1.1", self);
        if (slot.inUse) {
            sink("%s---------2.1.2", self);
            ++count;
        }
    }
    registry.SetStoredSealCount(count);
    return count;
}

}  // namespace pj::api
