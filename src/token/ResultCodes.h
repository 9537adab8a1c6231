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
// The seal date check of Huada keys.
constexpr int kSealDateExpired = 12;              // expired; under time control: last use not before expiry
constexpr int kSealExpiredUnderTimeControl = 13;  // under time control: expiry date today or earlier
constexpr int kSealLastUseAfterToday = 14;        // under time control: the computer's clock is behind
constexpr int kSealValidUnderTimeControl = 15;

// The answer of an operation a family has no work for (CUsbKeyBase::DoesNothing names them): it
// touches neither the key nor any output. Its value is 0, the answer callers of these operations
// have always had, so it reads like kOk; a caller that must tell "done" from "nothing to do" asks
// DoesNothing, never the value.
constexpr int kNothingDone = 0;

// The answer of an operation the family's driver has no call for, so the key cannot tell (the
// user PIN's tries on a file-API key, say). Unlike kNothingDone it is no success: a caller that
// gets it has learnt nothing, and nothing was touched.
constexpr int kNotTold = 16;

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
