// The control interface every soft driver exports beside its vendor entries, for tests (cdecl,
// plain names). SOFTKEY_EXPORT is set by the build: default visibility natively, nothing on
// Windows, where each driver's .def file decides what is exported.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef SOFTKEY_EXPORT
#define SOFTKEY_EXPORT
#endif

extern "C" {

// Results: 0 done, -1 refused (bad argument).
// The store this copy presents from now on; a null or empty path goes back to the environment.
SOFTKEY_EXPORT int SoftKey_SetStore(const char* path);
// Length of the store path in effect (0: none), copied NUL-terminated into buf when it fits cap.
SOFTKEY_EXPORT std::size_t SoftKey_GetStore(char* buf, std::size_t cap);
// Length of the whole log; copies as much as fits cap - 1 bytes into buf, NUL-terminated.
SOFTKEY_EXPORT std::size_t SoftKey_ReadCallLog(char* buf, std::size_t cap);
SOFTKEY_EXPORT void SoftKey_ClearCallLog(void);
// The nth call of fn from now on (1-based; 0: every call) answers code and does nothing.
SOFTKEY_EXPORT int SoftKey_FailCall(const char* fn, unsigned nth, std::uint32_t code);
// The nth call of fn from now on (1-based; 0: every call) answers success with a faulty output:
// mode 1 does nothing at all (no output written, lengths as they came in), mode 2 does the work
// and reports length 0, mode 3 does the work and reports half the length. Modes 2 and 3 change
// the call's in/out length; a call without one answers as usual.
SOFTKEY_EXPORT int SoftKey_HostileCall(const char* fn, unsigned nth, unsigned mode);
// A sleep of ms before each call of fn ("*": every call without its own); 0 removes it.
SOFTKEY_EXPORT int SoftKey_SetLatency(const char* fn_or_star, unsigned ms);
// As freshly loaded: no store override, an empty log, only the environment's failures and latency.
SOFTKEY_EXPORT void SoftKey_Reset(void);
// Handles currently open in this copy.
SOFTKEY_EXPORT unsigned SoftKey_OpenHandleCount(void);
// Handles of one kind ("dev", "app", "con", "hash"; null or "": every kind) a caller opened and
// never closed: the live ones, and those closed only with the handle they were opened under.
// SoftKey_Reset forgets the latter.
SOFTKEY_EXPORT unsigned SoftKey_OpenHandleCountOf(const char* kind);
// Pulls a key out (SoftKey_Unplug) or plugs it back in (SoftKey_Plug), as softkey unplug and
// plug do: nth 0 now, else just before the nth driver call from now runs (any entry counts), so
// that call is the first to find the key gone. device: an SKF device name, a file-API key's
// number as text; null: every key of the store in effect. Handles from before a removal stay
// dead after the key is back.
SOFTKEY_EXPORT int SoftKey_Unplug(const char* device, unsigned nth);
SOFTKEY_EXPORT int SoftKey_Plug(const char* device, unsigned nth);
// At the nth driver call from now (0: now) the copy presents another store's keys (null or "":
// the environment's), as SoftKey_SetStore does, and swaps the keys: every handle made before
// stays dead, even once that store is presented again. (SoftKey_SetStore alone leaves a handle
// working whenever its own store is the one in effect.)
SOFTKEY_EXPORT int SoftKey_SetStoreAt(const char* path, unsigned nth);
// The time this copy's driver calls took (from their start, after any latency, to their result)
// and their number since the last take or Reset; both start again from zero. Either may be null.
SOFTKEY_EXPORT void SoftKey_TakeCallTime(std::uint64_t* nanoseconds, std::uint64_t* calls);

}  // extern "C"
