#include "token/KeyInfo.h"

#include <cstring>

namespace pj::token {

// The record fields are the file fields plus a terminator.
static_assert(sizeof(KeyBaseInfo::hash) == kHashWidth + 1);
// CopyText derives its width from the array size, so a record field resized without its width
// constant would read into the neighbouring file field.
static_assert(sizeof(KeyBaseInfo::unitId) == kUnitIdWidth + 1);
static_assert(sizeof(KeyBaseInfo::userId) == kUserIdWidth + 1);
static_assert(sizeof(SealSlot::sealName) == kSealNameWidth + 1);
static_assert(sizeof(SealSlot::sealTime) == kSealTimeWidth + 1);
static_assert(sizeof(SealSlot::lastTime) == kLastTimeWidth + 1);

namespace {

// How many of the width bytes at offset lie inside the image.
std::size_t BytesInside(std::size_t offset, std::size_t width) {
    // Without this test the subtraction below would wrap for entry 110, which starts at 1048, and
    // the full width would count as inside.
    if (offset >= kKeyInfoFileSize) return 0;
    const std::size_t room = kKeyInfoFileSize - offset;
    // The last time of seal 109 starts at 976 + 40 = 1016, so 8 of its 10 bytes are inside.
    return width < room ? width : room;
}

// Copies a field that may reach past the image: the part beyond reads as zero.
void CopyOutClipped(const KeyInfoImage& image, std::size_t offset, std::size_t width, void* out) {
    const std::size_t inside = BytesInside(offset, width);
    // Zeroing the full width first is what makes the part beyond the image read as zero.
    std::memset(out, 0, width);
    if (inside > 0) std::memcpy(out, image.data() + offset, inside);
}

// Stores only the part of a field that lies inside the image.
void CopyInClipped(KeyInfoImage& image, std::size_t offset, std::size_t width, const void* data) {
    const std::size_t inside = BytesInside(offset, width);
    if (inside > 0) std::memcpy(image.data() + offset, data, inside);
}

unsigned char ByteAtOrZero(const KeyInfoImage& image, std::size_t offset) {
    // Seal 110 has its in-use byte at 1053, so it reads as 0 and the slot counts as free.
    return offset < kKeyInfoFileSize ? image[offset] : 0;
}

// No range check here, so it suits only the fixed key-level offsets. Any byte other than the set
// letter, a lower-case one included, reads as clear.
bool FlagAt(const KeyInfoImage& image, std::size_t offset) { return image[offset] == kFlagSet; }

unsigned char FlagByte(bool set) { return set ? kFlagSet : 0; }

std::int32_t LoadLittleEndian32(const unsigned char* bytes) {
    // Assembled byte by byte because the reserved value sits at offset 6, which is not aligned for
    // a 32-bit load, and so that host byte order does not matter. Widening to unsigned first keeps
    // the shift by 24 out of the sign bit.
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<std::int32_t>(value);
}

void StoreLittleEndian32(std::int32_t signedValue, unsigned char* bytes) {
    // Going through unsigned gives negative values a defined bit pattern: -1 becomes four 0xFF
    // bytes, which LoadLittleEndian32 turns back into -1.
    const auto value = static_cast<std::uint32_t>(signedValue);
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

// A text field of the file into a record field one byte longer, always terminated.
// Nearly every field lies wholly inside the image: that case is one copy of a fixed width.
template <std::size_t N>
void CopyText(const KeyInfoImage& image, std::size_t offset, char (&text)[N]) {
    static_assert(N >= 2, "a text field holds at least one character and its NUL");
    if (FieldInImage(offset, N - 1)) {
        std::memcpy(text, image.data() + offset, N - 1);
    } else {
        CopyOutClipped(image, offset, N - 1, text);
    }
    text[N - 1] = '\0';
}

// The first width bytes of a caller's buffer, NUL padded, as a terminated record field.
template <std::size_t N>
void CopyCallerText(const char* source, char (&text)[N]) {
    std::memset(text, 0, N);
    // Copies a fixed count and does not stop at a NUL, so the caller's buffer must really have N -
    // 1 readable bytes, and anything after an early NUL is carried along.
    if (source != nullptr) std::memcpy(text, source, N - 1);
}

}  // namespace

bool ReadField(const KeyInfoImage& image, std::size_t offset, std::size_t width, void* out) {
    if (!FieldInImage(offset, width)) return false;
    // An empty field succeeds even with a null buffer, but only after the range check: offset 1024
    // with width 0 passes, 1025 does not.
    if (width == 0) return true;
    if (out == nullptr) return false;
    std::memcpy(out, image.data() + offset, width);
    return true;
}

bool WriteField(KeyInfoImage& image, std::size_t offset, std::size_t width, const void* data) {
    if (!FieldInImage(offset, width)) return false;
    if (width == 0) return true;
    if (data == nullptr) return false;
    std::memcpy(image.data() + offset, data, width);
    return true;
}

std::int32_t DigitValue(unsigned char digit) {
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

unsigned char FirstDecimalChar(std::int32_t value) {
    // Handled first because the loop leaves negatives alone, and '0' + -1 would give a slash. The
    // stored form loses information: 347 shrinks to 34, then 3, and reads back as 3.
    if (value < 0) return '-';
    while (value >= 10) value /= 10;
    return static_cast<unsigned char>('0' + value);
}

void ParseKeyBaseInfo(const KeyInfoImage& image, KeyBaseInfo* info) {
    info->bioFlag = FlagAt(image, kBioFlagAt);
    info->formatFlag = FlagAt(image, kFormatFlagAt);
    info->initFlag = FlagAt(image, kInitFlagAt);
    info->lockFlag = FlagAt(image, kLockFlagAt);
    info->errorCounter = DigitValue(image[kErrorCounterAt]);
    info->userMode = DigitValue(image[kUserModeAt]);
    CopyText(image, kHashAt, info->hash);
    CopyText(image, kUnitIdAt, info->unitId);
    CopyText(image, kUserIdAt, info->userId);
    info->reservedValue = LoadLittleEndian32(image.data() + kReservedValueAt);
    info->timeControlFlag = FlagAt(image, kTimeControlFlagAt);
    // A never-written mark (NUL) is told apart from both written values.
    const unsigned char mark = image[kStatusMarkAt];
    // The set letter maps to 0 here, the reverse of what the flags might suggest, and every other
    // non-zero byte maps to 1.
    info->statusMark = mark == 0 ? 101 : (mark == kFlagSet ? 0 : 1);
}

void ParseKeyInfo(const KeyInfoImage& image, KeyInfoRecord* record) {
    ParseKeyBaseInfo(image, &record->base);
    for (int k = 0; k < kSealSlotCount; ++k) {
        SealSlot& slot = record->slots[k];
        // The id comes from the position; the id stored in the entry is not consulted.
        slot.sealId = kFirstSealId + k;
        const std::size_t entry = SealEntryOffset(slot.sealId);
        slot.inUse = ByteAtOrZero(image, entry + kEntryInUseAt) == kFlagSet;
        CopyText(image, entry + kEntrySealNameAt, slot.sealName);
        CopyText(image, entry + kEntrySealTimeAt, slot.sealTime);
        CopyText(image, entry + kEntryLastTimeAt, slot.lastTime);
    }
}

void PatchKeyBase(KeyInfoImage& image, const KeyBaseInfo& info, bool includeReservedValue) {
    image[kBioFlagAt] = FlagByte(info.bioFlag);
    image[kFormatFlagAt] = FlagByte(info.formatFlag);
    image[kInitFlagAt] = FlagByte(info.initFlag);
    image[kLockFlagAt] = FlagByte(info.lockFlag);
    image[kUserModeAt] = FirstDecimalChar(info.userMode);
    image[kErrorCounterAt] = FirstDecimalChar(info.errorCounter);
    if (includeReservedValue) StoreLittleEndian32(info.reservedValue, image.data() + kReservedValueAt);
    // Copies the width without the record's terminator, since a full-length text has no room for
    // one in the file; CopyText adds it again on reading.
    std::memcpy(image.data() + kHashAt, info.hash, kHashWidth);
    std::memcpy(image.data() + kUnitIdAt, info.unitId, kUnitIdWidth);
    std::memcpy(image.data() + kUserIdAt, info.userId, kUserIdWidth);
    image[kTimeControlFlagAt] = FlagByte(info.timeControlFlag);
    // Any non-zero mark (101 included) is stored as the digit 1 and so reads back as 1.
    image[kStatusMarkAt] = info.statusMark != 0 ? '1' : kFlagSet;
}

int PatchSealEntry(KeyInfoImage& image, int sealId, const SealSlot& slot) {
    // Must come before the offset is computed: id 100 would wrap round to 328, inside the user id
    // field, and the patch would overwrite key-level data.
    if (!IsSealId(sealId)) return kBadArgument;
    const std::size_t entry = SealEntryOffset(sealId);
    unsigned char id[kEntrySealIdWidth];
    StoreLittleEndian32(sealId, id);
    const unsigned char inUse = FlagByte(slot.inUse);
    CopyInClipped(image, entry + kEntrySealIdAt, sizeof(id), id);
    CopyInClipped(image, entry + kEntryInUseAt, 1, &inUse);
    CopyInClipped(image, entry + kEntrySealNameAt, kSealNameWidth, slot.sealName);
    CopyInClipped(image, entry + kEntryLastTimeAt, kLastTimeWidth, slot.lastTime);
    CopyInClipped(image, entry + kEntrySealTimeAt, kSealTimeWidth, slot.sealTime);
    return kOk;
}

KeyInfoRecord DefaultKeyRecord(int userMode, const char* unitId40, const char* userId240, const char* hash40) {
    // Value initialisation zeroes the whole record, so the slots start free with empty texts and
    // only the non-zero fields really depend on the lines below.
    KeyInfoRecord record{};
    KeyBaseInfo& base = record.base;
    base.bioFlag = true;
    base.formatFlag = true;
    base.initFlag = true;
    base.lockFlag = false;
    base.errorCounter = 0;
    base.userMode = userMode;
    CopyCallerText(hash40, base.hash);
    CopyCallerText(unitId40, base.unitId);
    CopyCallerText(userId240, base.userId);
    base.reservedValue = 0;
    base.timeControlFlag = true;
    base.statusMark = 0;
    for (int k = 0; k < kSealSlotCount; ++k) record.slots[k].sealId = kFirstSealId + k;
    return record;
}

}  // namespace pj::token
