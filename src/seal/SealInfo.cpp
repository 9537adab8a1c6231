// GetSealInfo: checks the key as GetSealCount does, reads the chosen seal's picture, measures
// it, and answers with the seal information record or the picture itself.
#include "seal/SealInfo.h"

#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "api/AcceptedPlatforms.h"
#include "diag/LogSink.h"
#include "diag/Trace.h"
#include "seal/PictureMeasure.h"
#include "seal/SealInfoRecord.h"
#include "token/SealCodec.h"
#include "token/ResultCodes.h"

namespace pj::seal {

namespace {

constexpr std::int32_t kOutputRecord = 0;
constexpr std::int32_t kOutputPicture = 1;
// An operator that asks for more than this for one picture is not believed.
constexpr std::uint32_t kLargestPictureBuffer = token::kLargestSealPicture;

bool IsSkfApp(const token::SessionContext& session) { return session.providerKind == token::kSkfApp; }

bool IsSkfFamily(const token::SessionContext& session) { return token::IsSkfKind(session.providerKind); }

// The key's issuing platform, by the rule GetSealCount applies, with the traces of this call.
bool PlatformAccepted(const token::SessionContext& session, const token::KeyInfoRecord& keyInfo,
                      diag::LogSink sink, const char* self) {
    const std::string unitId(keyInfo.base.unitId, strnlen(keyInfo.base.unitId, sizeof(keyInfo.base.unitId)));
    const std::string platform = api::PlatformNameFromUnitId(keyInfo.base.unitId, sizeof(keyInfo.base.unitId));
    sink("%s---------2.1::%s", self, unitId.c_str());
    sink("%s---------2", self);
    if (IsSkfApp(session)) {
        sink("%s---------2.1::%s::%d", self, platform.c_str(), static_cast<int>(platform.size()));
    } else {
        sink("%s---------2.1::%s", self, platform.c_str());
    }
    diag::Trace(platform.c_str());
    if (api::IsAcceptedPlatform(platform)) return true;
    sink("%s---------2.1.0", self);
    return false;
}

}  // namespace

bool GetSealInfo(std::int32_t storedSealCount, token::SessionContext& session, std::int32_t sealNumber,
                 std::int32_t outputKind, unsigned char* output, std::int32_t* length) {
    const char* self = "CUsbKeyFactory::_GetSealInfo";
    const diag::LogSink sink = diag::ResolveLogSink();
    if (length == nullptr || session.keyOperator == nullptr) return false;
    if (storedSealCount == 0) return false;

    token::CUsbKeyBase& keyOperator = *session.keyOperator;
    diag::Trace(IsSkfFamily(session) ? "CUsbKeyFactory::GetSealInfo---------------1.2"
                                     : "CUsbKeyFactory::GetSealInfo---------------1.3");
    token::KeyInfoRecord keyInfo{};
    if (keyOperator.ReadKeyInfo(&keyInfo) != token::kOk) return false;
    if (!PlatformAccepted(session, keyInfo, sink, self)) return false;

    diag::Trace("CUsbKeyFactory::GetSealInfo-------------4");
    if (sealNumber < 1 || sealNumber > token::kSealSlotCount) return false;
    const token::SealSlot& slot = keyInfo.slots[sealNumber - 1];
    if (!slot.inUse) return false;
    diag::Trace("CUsbKeyFactory::GetSealInfo-------------5");
    diag::Trace("CUsbKeyFactory::GetSealInfo-------------6");
    const std::string sealName(slot.sealName, strnlen(slot.sealName, sizeof(slot.sealName)));
    diag::TraceFormat(256, "%d %d %s", static_cast<int>(slot.sealId), static_cast<int>(sealNumber - 1),
                      sealName.c_str());

    // ReadKeyInfo and ReadSealData each make their own connection on the default sequences. A key
    // swapped between them would pair this key's seal name with the other's picture: the SKF
    // operator fails a later connection of the same call whose device has gone (it never lists
    // anew inside a call), the lean paths keep one connection for the whole call; what remains is
    // a file-API key (key number 0 names whatever key is in) or an SKF key replaced by one of the
    // same device name, which no call of these sequences tells apart.
    std::uint32_t pictureLength = 0;
    if (keyOperator.ReadSealData(slot.sealId, nullptr, &pictureLength) != token::kOk) return false;
    diag::Trace("CUsbKeyFactory::GetSealInfo-------------7");
    diag::TraceFormat(256, "CUsbKeyFactory::GetSealInfo-------------::7.0::%d", static_cast<int>(pictureLength));
    if (pictureLength == 0 || pictureLength > kLargestPictureBuffer) return false;

    // The picture is read once, into the caller's buffer when the caller wants the picture and
    // sized its buffer by this session's size query (the operators write a buffer only when the
    // read succeeds), else into an area the operator makes for it.
    std::uint32_t& queried = session.queriedPictureLength[sealNumber - 1];
    const bool intoOutput = outputKind == kOutputPicture && output != nullptr && queried != 0;
    token::SealPicture own;
    const unsigned char* picture = nullptr;
    if (intoOutput) {
        std::uint32_t reported = queried;
        if (keyOperator.ReadSealData(slot.sealId, output, &reported) != token::kOk || reported > queried) {
            // Too small for what the key holds now: the picture grew since the caller's size
            // query, and its buffer holds only what that answered. It asks again.
            return false;
        }
        pictureLength = reported;
        picture = output;
    } else {
        if (keyOperator.ReadSealPicture(slot.sealId, pictureLength, &own) != token::kOk || own.bytes == nullptr ||
            own.length > kLargestPictureBuffer) {
            return false;
        }
        pictureLength = own.length;
        picture = own.bytes.get();
    }
    if (pictureLength == 0) return false;
    diag::Trace("CUsbKeyFactory::GetSealInfo-------------8");

    // Measured whatever the caller asked for, so the picture file is rewritten by every read.
    const PrintedSize printed = MeasurePicture(picture, pictureLength);
    diag::Trace("CUsbKeyFactory::GetSealInfo-------------9");

    if (outputKind == kOutputRecord) {
        diag::Trace("CUsbKeyFactory::GetSealInfo-------------9.1");
        const UserIdParts userId = SplitUserId(keyInfo.base.userId, sizeof(keyInfo.base.userId));
        const SealInfoRecord record =
            BuildSealInfoRecord(SealInfoFields{pictureLength, printed.width, printed.height, sealName, userId.prefix});
        if (IsSkfApp(session)) {
            diag::TraceFormat(1024, "CUsbKeyFactory::GetSealInfo--------------9.2::%d %d %s::%d::%d::%d::%s::%s::%d::%d",
                              static_cast<int>(userId.textLength), static_cast<int>(userId.tailLength),
                              userId.prefix.c_str(), static_cast<int>(pictureLength),
                              static_cast<int>(RecordInteger(record, kRecordWidthOffset)),
                              static_cast<int>(RecordInteger(record, kRecordHeightOffset)), sealName.c_str(),
                              userId.prefix.c_str(), static_cast<int>(pictureLength),
                              static_cast<int>(kSealInfoRecordSize));
        }
        *length = static_cast<std::int32_t>(kSealInfoRecordSize);
        if (output != nullptr) {
            std::memcpy(output, record.data(), record.size());
            if (IsSkfApp(session)) diag::Trace("CUsbKeyFactory::GetSealInfo-------------9.3");
        }
        return true;
    }
    if (outputKind == kOutputPicture) {
        if (output == nullptr) {
            queried = pictureLength;
        } else if (queried != 0 && pictureLength > queried) {
            // The picture grew since the caller's size query: its buffer holds only what that
            // answered. It asks again.
            return false;
        }
        *length = static_cast<std::int32_t>(pictureLength);
        if (output != nullptr && !intoOutput) std::memcpy(output, picture, pictureLength);
        return true;
    }
    return false;
}

}  // namespace pj::seal
