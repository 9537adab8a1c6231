// The seal information record GetSealInfo hands out: 220 bytes, little-endian 32-bit integers,
// NUL-terminated texts in 64-byte fields, every byte not set zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pj::seal {

constexpr std::size_t kSealInfoRecordSize = 220;
using SealInfoRecord = std::array<unsigned char, kSealInfoRecordSize>;

// Offsets of the fields.
constexpr std::size_t kRecordTagOffset = 0;          // 1
constexpr std::size_t kRecordSizeOffset = 4;         // 220
constexpr std::size_t kRecordHolderCopyOffset = 8;   // user id prefix, again
constexpr std::size_t kRecordKindOffset = 72;        // 2
constexpr std::size_t kRecordPictureLengthOffset = 76;
constexpr std::size_t kRecordWidthOffset = 80;       // hundredths of a millimetre
constexpr std::size_t kRecordHeightOffset = 84;
constexpr std::size_t kRecordSealNameOffset = 88;
constexpr std::size_t kRecordHolderOffset = 152;     // user id prefix
constexpr std::size_t kRecordMarkOffset = 216;       // 'Y'
constexpr std::size_t kRecordTextField = 64;         // each text: at most 63 bytes and a NUL

// The user id split at its first "|", searched character by character so that the second byte
// of a GBK character is never taken for one.
struct UserIdParts {
    std::string prefix;        // the bytes before the "|", cut to fit a text field
    std::size_t textLength;    // the user id's length up to its NUL
    std::size_t tailLength;    // the length from the "|" on; 0 without one
};
// A user id without "|" is its own prefix.
UserIdParts SplitUserId(const char* userId, std::size_t fieldSize);

// Toward zero, dropping the fraction however close it is to the next whole number; values that
// no 32-bit integer holds (and NaN) give 0.
std::int32_t TruncateToInt32(double value);

struct SealInfoFields {
    std::uint32_t pictureLength;
    double printedWidth;
    double printedHeight;
    std::string sealName;
    std::string holder;  // the user id prefix
};
SealInfoRecord BuildSealInfoRecord(const SealInfoFields& fields);

// The 32-bit little-endian integer at an offset of a record, for traces and tests.
std::int32_t RecordInteger(const SealInfoRecord& record, std::size_t offset);

}  // namespace pj::seal
