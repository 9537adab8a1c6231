// The key information image as a key hands it over, then the writers' patch steps on it.

#include <cstring>

#include "fuzz/FuzzInput.h"
#include "token/KeyInfo.h"

using namespace pj::token;

namespace {

bool Terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pj::fuzz::FuzzInput in(data, size);
    const int sealId = static_cast<int>(static_cast<std::int8_t>(in.Byte())) + kFirstSealId;
    const bool includeReserved = (in.Byte() & 1) != 0;
    KeyInfoImage image{};
    const std::vector<char> bytes = in.Bytes(image.size());
    if (!bytes.empty()) std::memcpy(image.data(), bytes.data(), bytes.size());

    KeyInfoRecord record;
    std::memset(&record, 0xA5, sizeof(record));
    ParseKeyInfo(image, &record);
    PJ_FUZZ_CHECK(Terminated(record.base.hash, sizeof(record.base.hash)));
    PJ_FUZZ_CHECK(Terminated(record.base.unitId, sizeof(record.base.unitId)));
    PJ_FUZZ_CHECK(Terminated(record.base.userId, sizeof(record.base.userId)));
    // (The reserved date has no place in the image: the parse leaves it as it was.)
    for (const SealSlot& slot : record.slots) {
        PJ_FUZZ_CHECK(Terminated(slot.sealName, sizeof(slot.sealName)));
        PJ_FUZZ_CHECK(Terminated(slot.sealTime, sizeof(slot.sealTime)));
        PJ_FUZZ_CHECK(Terminated(slot.lastTime, sizeof(slot.lastTime)));
    }

    KeyBaseInfo base;
    std::memset(&base, 0x5A, sizeof(base));
    ParseKeyBaseInfo(image, &base);
    PJ_FUZZ_CHECK(std::memcmp(base.userId, record.base.userId, sizeof(base.userId)) == 0);

    // What was read writes back: the base fields, then one seal entry at a position the input
    // chooses, in range or not.
    KeyInfoImage patched = image;
    PatchKeyBase(patched, record.base, includeReserved);
    KeyBaseInfo again;
    ParseKeyBaseInfo(patched, &again);
    PJ_FUZZ_CHECK(std::strcmp(again.userId, record.base.userId) == 0);
    PJ_FUZZ_CHECK(std::strcmp(again.unitId, record.base.unitId) == 0);
    PJ_FUZZ_CHECK(std::strcmp(again.hash, record.base.hash) == 0);

    SealSlot slot = record.slots[static_cast<unsigned>(sealId) % kSealSlotCount];
    PatchSealEntry(patched, sealId, slot);

    // The writers also take fields straight from callers: any texts and numbers.
    KeyBaseInfo raw = record.base;
    const std::string hash = in.Text(), unitId = in.Text(), userId = in.Text();
    std::memset(raw.hash, 0, sizeof(raw.hash));
    std::memset(raw.unitId, 0, sizeof(raw.unitId));
    std::memset(raw.userId, 0, sizeof(raw.userId));
    std::memcpy(raw.hash, hash.data(), hash.size() < sizeof(raw.hash) - 1 ? hash.size() : sizeof(raw.hash) - 1);
    std::memcpy(raw.unitId, unitId.data(), unitId.size() < sizeof(raw.unitId) - 1 ? unitId.size() : sizeof(raw.unitId) - 1);
    std::memcpy(raw.userId, userId.data(), userId.size() < sizeof(raw.userId) - 1 ? userId.size() : sizeof(raw.userId) - 1);
    raw.errorCounter = static_cast<std::int32_t>(in.U32());
    raw.userMode = static_cast<std::int32_t>(in.U32());
    raw.reservedValue = static_cast<std::int32_t>(in.U32());
    raw.statusMark = static_cast<std::int32_t>(in.U32());
    PatchKeyBase(patched, raw, includeReserved);
    return 0;
}
