// Exit codes of sealkey, one per kind of failure, so scripts can tell them apart.
#pragma once

namespace sealkey {

constexpr int kExitOk = 0;
constexpr int kExitInternal = 1;       // something that should not happen
constexpr int kExitUsage = 2;          // unknown command or option, bad or missing value
constexpr int kExitNoKey = 3;          // no key found, no session, or not the expected key
constexpr int kExitPlatform = 4;       // the key's issuing platform is not accepted
constexpr int kExitPin = 5;            // the key refused the PIN
constexpr int kExitNotFound = 6;       // no such seal, seal slot free, no certificate
constexpr int kExitFile = 7;           // a file (or the library, or a driver) cannot be read or written
constexpr int kExitKeyFailed = 8;      // the key refused or failed the operation
constexpr int kExitNotConfirmed = 9;   // a write was not confirmed
constexpr int kExitBadSignature = 10;  // the signature was made but does not verify
constexpr int kExitPinLocked = 11;     // the PIN is locked: the key has no tries left for it
constexpr int kExitInterrupted = 130;  // a signal came while the key was written; the write was finished first

}  // namespace sealkey
