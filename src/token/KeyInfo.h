// The key information file (file 1 on every key) as a 1024-byte image: where each field lives,
// how the image becomes a KeyInfoRecord and how records are patched back into it. Pure code; the
// key families do the file access (token/KeyInfoFile.h).
//
// The ten seal entries sit at 400 + 72 * k, so entry 109 is cut off at the end of the image and
// entry 110 lies wholly beyond it. Keys already in the field carry this layout, so it stays: every
// function here reads bytes beyond the image as zero and never writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "token/KeyRecords.h"

namespace pj::token {

constexpr std::size_t kKeyInfoFileSize = 1024;
using KeyInfoImage = std::array<unsigned char, kKeyInfoFileSize>;

// A flag byte is set when it holds this letter; the writers store 0 for a clear flag.
constexpr unsigned char kFlagSet = 'Y';

// Key-level fields: offset (At) and width. One-byte fields have no width constant.
constexpr std::size_t kBioFlagAt = 0;
constexpr std::size_t kFormatFlagAt = 1;
constexpr std::size_t kInitFlagAt = 2;
constexpr std::size_t kLockFlagAt = 3;
constexpr std::size_t kUserModeAt = 4;      // one decimal digit character
constexpr std::size_t kErrorCounterAt = 5;  // one decimal digit character
constexpr std::size_t kReservedValueAt = 6;
constexpr std::size_t kReservedValueWidth = 4;  // little-endian 32-bit integer
constexpr std::size_t kHashAt = 10;
constexpr std::size_t kHashWidth = 40;
constexpr std::size_t kUnitIdAt = 50;
constexpr std::size_t kUnitIdWidth = 40;
constexpr std::size_t kUserIdAt = 100;
constexpr std::size_t kUserIdWidth = 240;
constexpr std::size_t kTimeControlFlagAt = 350;
constexpr std::size_t kStatusMarkAt = 351;  // Y, the digit 1, or 0

// Seal entries, and the fields inside one entry relative to its start.
constexpr std::size_t kSealEntriesAt = 400;
constexpr std::size_t kSealEntrySize = 72;
constexpr std::size_t kEntrySealIdAt = 0;
constexpr std::size_t kEntrySealIdWidth = 4;  // little-endian 32-bit integer
constexpr std::size_t kEntryInUseAt = 5;
constexpr std::size_t kEntrySealNameAt = 6;
constexpr std::size_t kSealNameWidth = 34;
constexpr std::size_t kEntryLastTimeAt = 40;
constexpr std::size_t kLastTimeWidth = 10;
constexpr std::size_t kEntrySealTimeAt = 50;
constexpr std::size_t kSealTimeWidth = 20;

// Start of the entry of a seal id in 101..110 (check with IsSealId first). Entries 109 and 110
// start inside and beyond the image respectively.
constexpr std::size_t SealEntryOffset(int sealId) {
    return kSealEntriesAt + kSealEntrySize * static_cast<std::size_t>(sealId - kFirstSealId);
}

// New seals go only into slots whose entries lie wholly inside the image: 101 to 108. Slots 109
// and 110 are parsed (what lies beyond the image reads as zero) but never take a new seal.
constexpr int kLastWritableSealId = 108;
static_assert(SealEntryOffset(kLastWritableSealId) + kSealEntrySize <= kKeyInfoFileSize);
static_assert(SealEntryOffset(kLastWritableSealId + 1) + kSealEntrySize > kKeyInfoFileSize);

// True when the bytes [offset, offset + width) lie inside the image.
constexpr bool FieldInImage(std::size_t offset, std::size_t width) {
    return offset <= kKeyInfoFileSize && width <= kKeyInfoFileSize - offset;
}

// One field's raw bytes out of or into the image. A field that reaches past the image (or a null
// buffer with a non-zero width) is refused with false and nothing is copied; each family turns
// that into the result its own file access gives for such a request.
bool ReadField(const KeyInfoImage& image, std::size_t offset, std::size_t width, void* out);
bool WriteField(KeyInfoImage& image, std::size_t offset, std::size_t width, const void* data);

// The one-digit fields (user mode, error counter): a digit character reads as its value, any
// other byte as 0; a value is stored as the first character of its decimal text, so 12 is
// stored as '1' and -1 as '-'.
std::int32_t DigitValue(unsigned char digit);
unsigned char FirstDecimalChar(std::int32_t value);

// Parse. ParseKeyBaseInfo fills every field of *info; ParseKeyInfo also fills the ten slots,
// except their reserved date, which the file does not hold and which is left as it was.
void ParseKeyBaseInfo(const KeyInfoImage& image, KeyBaseInfo* info);
void ParseKeyInfo(const KeyInfoImage& image, KeyInfoRecord* record);

// Writes the key-level fields of info into the image. The reserved value (bytes 6..9) is written
// only when asked: WriteKeyInfo does, WriteKeyBaseInfo keeps what the key held. Seal entries and
// unused bytes are never touched.
void PatchKeyBase(KeyInfoImage& image, const KeyBaseInfo& info, bool includeReservedValue);

// Writes the entry of sealId from slot: the id (the argument, not slot.sealId), the in-use flag,
// the name, the last time and the seal time, each cut to its width. Only bytes inside the image
// are written, so for seal 110 nothing is. Bytes E+4, E+70 and E+71 keep their value.
// 0, or kBadArgument for a seal id outside 101..110 (image unchanged).
int PatchSealEntry(KeyInfoImage& image, int sealId, const SealSlot& slot);

// The record key initialisation writes. The buffers are read for exactly 40, 240 and 40 bytes
// (a shorter text padded with NULs); a null buffer leaves its field empty.
KeyInfoRecord DefaultKeyRecord(int userMode, const char* unitId40, const char* userId240, const char* hash40);

}  // namespace pj::token
