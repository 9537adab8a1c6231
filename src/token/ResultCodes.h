// Result codes of the token operators. Every operation answers with one of these; nothing is
// thrown across a boundary.
#pragma once

namespace pj::token {

constexpr int kOk = 0;
constexpr int kKeyUnreachable = 1;     // no key, connection failed, driver not loaded
constexpr int kTokenStepFailed = 2;    // application, file, conversion or driver step failed
constexpr int kBadArgument = 3;        // null buffer, seal id out of range, value out of range
constexpr int kCryptoApiFailed = 5;    // a CryptoAPI step failed (provider-based keys)
constexpr int kSealNameExists = 6;     // WriteSealData: the name is already on the key
constexpr int kNoFreeSpace = 11;       // WriteSealData: the key has no room for the picture
constexpr int kSealDateExpired = 12;   // seal date checks
constexpr int kSealDateNotStarted = 13;
constexpr int kSealDateInconsistent = 14;
constexpr int kSealValidUnderTimeControl = 15;

// Seal ids: 100 + n addresses the n-th seal slot.
constexpr int kFirstSealId = 101;
constexpr int kLastSealId = 110;
constexpr int kSealSlotCount = 10;

inline bool IsSealId(int sealId) { return sealId >= kFirstSealId && sealId <= kLastSealId; }

// User modes.
constexpr int kUserModeNone = 0;
constexpr int kUserModeCommon = 1;
constexpr int kUserModeAdmin = 2;
constexpr int kUserModeSuper = 3;

}  // namespace pj::token
