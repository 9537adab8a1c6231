/*
 * Lays out the seal information record byte by byte and prepares the values that go into it.
 * SplitUserId yields the holder text, already cut to a field, and BuildSealInfoRecord writes it
 * twice alongside the seal name and the integers. Sizes pass through TruncateToInt32 on the way
 * in, and RecordInteger reads integers back in the same byte order.
 */
#include "seal/SealInfoRecord.h"

#include <cmath>
#include <cstring>

#include "token/GbkText.h"

namespace pj::seal {

using token::IsGbkLeadByte;

namespace {

// Low byte first whatever the host's byte order: 220 is stored as DC 00 00 00.
void PutInteger(SealInfoRecord& record, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutText(SealInfoRecord& record, std::size_t offset, const std::string& text) {
    const std::size_t length = text.size() < kRecordTextField ? text.size() : kRecordTextField - 1;
    std::memcpy(record.data() + offset, text.data(), length);
    record[offset + length] = '\0';
}

// The longest start of text that fits a text field without splitting a GBK character.
std::string CutToField(const char* text, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        // A lead byte at the very end has no partner and counts as one byte.
        const std::size_t width = IsGbkLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < length ? 2 : 1;
        // With 62 bytes taken, a two-byte character would need 64, so the text ends at 62.
        if (at + width > kRecordTextField - 1) break;
        at += width;
    }
    return std::string(text, at);
}

}  // namespace

// For "ab|cd" the prefix is "ab", textLength 5 and tailLength 3. tailLength is counted from the
// "|" itself, so cutting a long prefix does not change it.
UserIdParts SplitUserId(const char* userId, std::size_t fieldSize) {
    UserIdParts parts{std::string(), 0, 0};
    if (userId == nullptr) return parts;
    const std::size_t length = strnlen(userId, fieldSize);
    parts.textLength = length;
    std::size_t at = 0;
    while (at < length && userId[at] != '|') {
        at += IsGbkLeadByte(static_cast<unsigned char>(userId[at])) && at + 1 < length ? 2 : 1;
    }
    if (at > length) at = length;
    parts.prefix = CutToField(userId, at);
    parts.tailLength = length - at;
    return parts;
}

std::int32_t TruncateToInt32(double value) {
    // Casting a double that does not fit is undefined, hence the test first. The lower bound is
    // one below the minimum because -2147483648.5 still truncates to a valid value.
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return 0;
    return static_cast<std::int32_t>(value);
}

SealInfoRecord BuildSealInfoRecord(const SealInfoFields& fields) {
    // Zeroed up front, so the bytes after each text's NUL and after the mark stay zero.
    SealInfoRecord record{};
    PutInteger(record, kRecordTagOffset, 1);
    PutInteger(record, kRecordSizeOffset, static_cast<std::uint32_t>(kSealInfoRecordSize));
    PutInteger(record, kRecordKindOffset, 2);
    PutInteger(record, kRecordPictureLengthOffset, fields.pictureLength);
    PutInteger(record, kRecordWidthOffset, static_cast<std::uint32_t>(TruncateToInt32(fields.printedWidth)));
    PutInteger(record, kRecordHeightOffset, static_cast<std::uint32_t>(TruncateToInt32(fields.printedHeight)));
    PutText(record, kRecordSealNameOffset, fields.sealName);
    PutText(record, kRecordHolderOffset, fields.holder);
    record[kRecordMarkOffset] = 'Y';
    PutText(record, kRecordHolderCopyOffset, fields.holder);
    return record;
}

std::int32_t RecordInteger(const SealInfoRecord& record, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

}  // namespace pj::seal
