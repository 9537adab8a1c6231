// sealkey seals --html: what a client reads of each seal through the exports, with what only
// the management side tells (family, platform, user id, the seals' times), as one page.
#include <cstdio>
#include <string>
#include <vector>

#include "ClientReads.h"
#include "ExitCodes.h"
#include "Files.h"
#include "KeyAccess.h"
#include "Product.h"
#include "SealPage.h"
#include "SealRecord.h"
#include "Text.h"
#include "token/AcceptedPlatforms.h"
#include "gif/Gif.h"
#include "token/KeyInfo.h"
#include "token/SealCodec.h"

namespace sealkey {

namespace {

// What the management side adds when it finds the very key the session is on: the family, the
// key information's platform and user id, and each slot's times (slots[n - 1] is seal n).
bool ReadManagementView(const Globals& globals, const ClientSession& session, SealPageKey& key,
                        pj::token::KeyInfoRecord& info) {
    // The session's serial ties the two views together, so without one no key is opened here. A
    // failure after this point keeps what was already set: when only ReadKeyInfo fails, the page
    // still shows family and driver, while platform, user id and times stay unknown.
    ManagedKey managed;
    if (!session.HaveSerial() || !managed.OpenWithSerial(globals, session.Serial())) return false;
    key.family = managed.FamilyName();
    key.driver = managed.LoadedDriver();
    if (managed.Operator().ReadKeyInfo(&info) != pj::token::kOk) return false;
    key.platform = pj::token::PlatformNameFromUnitId(info.base.unitId, pj::token::kUnitIdLength);
    key.havePlatform = true;
    key.platformAccepted = pj::token::IsAcceptedPlatform(key.platform);
    key.userId = FieldText(info.base.userId, pj::token::kUserIdWidth);
    key.haveUserId = true;
    return true;
}

}  // namespace

int WriteSealPage(const Globals& globals, const std::string& path) {
    // This comes before the session is opened, so a refused output ends the command without
    // touching the key.
    if (!ClaimStdoutFor({path})) return Fail(kExitUsage, "--html takes one output");
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    SealPageKey key;
    key.serial = session.Serial();
    key.haveSerial = session.HaveSerial();
    const std::int32_t count = session.Library().GetSealCount(session.Handle());
    // A negative answer becomes 0 here; the raw count still decides below whether slots are read
    // and whether the platform is to blame.
    key.sealCount = count > 0 ? count : 0;
    pj::token::KeyInfoRecord info{};
    const bool haveInfo = ReadManagementView(globals, session, key, info);

    std::vector<SealPageSeal> seals;
    // Slots are tried by number up to the last one, because used slots need not be adjacent. With
    // seals in slots 1 and 3, slot 2 fails to read and is passed over, and the two seals keep the
    // numbers 1 and 3.
    for (std::int32_t n = 1; count > 0 && n <= pj::token::kSealSlotCount; ++n) {
        SealPageSeal seal;
        seal.number = n;
        SealRecord record;
        std::string error;
        if (!ReadSealOutput(session, n, kSealRecordOutput, seal.record)) continue;
        // The parsed record serves only this check. A seal whose record does not parse is still
        // listed and counted, with its raw bytes.
        if (!ParseSealRecord(seal.record.data(), seal.record.size(), record, error)) {
            Warn("seal " + std::to_string(n) + ": " + error);
        }
        if (!ReadSealOutput(session, n, kSealPictureOutput, seal.picture)) {
            Warn("the picture of seal " + std::to_string(n) + " cannot be read from the key");
            // A failed read must not leave partial bytes to be drawn; the seal itself stays on the
            // page.
            seal.picture.clear();
        }
        int width = 0;
        int height = 0;
        if (pj::gif::ScreenSize(seal.picture, width, height)) {
            seal.pixelWidth = width;
            seal.pixelHeight = height;
        }
        if (haveInfo) {
            const pj::token::SealSlot& slot = info.slots[n - 1];
            seal.sealTime = FieldText(slot.sealTime, pj::token::kSealTimeWidth);
            seal.lastTime = FieldText(slot.lastTime, pj::token::kLastTimeWidth);
            seal.haveTimes = true;
        }
        seals.push_back(std::move(seal));
    }

    const std::string page = SealPageHtml(globals, key, seals);
    // The page is written before the checks below, so it exists even when the command then ends
    // with an error.
    if (!WriteWholeFile(path, page.data(), page.size())) {
        return Fail(kExitFile, "cannot write the seal page to " + path + "; check that its folder exists and is writable");
    }
    std::printf("page of %zu seal%s of the key %s written to %s\n", seals.size(), seals.size() == 1 ? "" : "s",
                Shown(globals, session.Serial()).c_str(), OutputName(path).c_str());
    if (count <= 0 && key.havePlatform && !key.platformAccepted) {
        return Fail(kExitPlatform, RefusedPlatformMessage(globals, key.platform));
    }
    // With a count of 3 and two readable records this is 2 against 3, a failure; a count of -1
    // gives 0 against 0 and passes.
    if (static_cast<std::int32_t>(seals.size()) != key.sealCount) {
        return Fail(kExitKeyFailed, "GetSealCount counts " + std::to_string(key.sealCount) + " seals but " +
                                        std::to_string(seals.size()) +
                                        " could be read; check the key with 'sealkey status'");
    }
    return kExitOk;
}

}  // namespace sealkey
