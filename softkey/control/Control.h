// The test-facing state of one loaded copy of a soft driver (the SKF driver or the file-API
// driver; each copy has its own): which store it presents, the call log, injected failures and
// latency. Set through the SoftKey_ exports and the environment:
//
//   SOFTKEY_STORE_<STEM>   store of this copy, STEM = the driver file's stem in upper case
//                          (libGEA.so and GEA.dll both read SOFTKEY_STORE_GEA)
//   SOFTKEY_STORE          store of every copy without a variable of its own
//   SOFTKEY_CALL_LOG       file each call-log line is appended to as well
//   SOFTKEY_FAIL           fn:nth:code[,fn:nth:code...], read when the copy is loaded and at
//                          SoftKey_Reset
//   SOFTKEY_LATENCY        fn:ms[,fn:ms...], fn may be *, read likewise
//   SOFTKEY_HOSTILE        fn:nth:mode[,fn:nth:mode...], mode nothing, zero, half (or short)
//                          or garble, read likewise: the call answers success with a faulty
//                          output
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace softkey::control {

class Control {
public:
    static Control& Get();
    // Frees the control state when the copy is unloaded (see Platform.h).
    static void Release();

    // The store in effect now: SetStore's path, else the variables above; empty = none.
    std::string StorePath();
    void SetStore(const char* path);
    // Moves on at every store swap (ScheduleStore): the keys of the store before were pulled
    // out, and a handle made before stays dead even if that store comes back. SetStore alone
    // only chooses a store (a handle on a key of another store than the one in effect fails).
    unsigned long long StoreEpoch();
    const std::string& Stem() const { return stem_; }

    void Log(const std::string& line);
    std::size_t ReadLog(char* buf, std::size_t cap);
    void ClearLog();

    // nth counts the calls of fn from now on, starting at 1; 0 fails every call.
    bool AddFailure(const std::string& fn, unsigned nth, std::uint32_t code);
    // Counts this call of fn and answers the code to fail it with, if any rule says so.
    std::optional<std::uint32_t> TakeFailure(const char* fn);

    // Hostile answers: success with nothing written (the work is not done), the work done and
    // its reported length set to 0 or cut to half (Short, named half or short), or the work done
    // and the last byte of its output flipped (a wrong but well-formed answer). 4 is not a mode.
    enum class Hostile : unsigned { Nothing = 1, Zero = 2, Short = 3, Garble = 5 };
    // nth as for AddFailure.
    bool AddHostile(const std::string& fn, unsigned nth, Hostile mode);
    std::optional<Hostile> TakeHostile(const char* fn);

    // ms 0 removes the latency; fn "*" applies to every call without one of its own.
    bool SetLatency(const std::string& fn, unsigned ms);
    unsigned LatencyFor(const char* fn);

    // Keys pulled out and plugged back in. A driver says how it does that to a key of its store
    // (device null: every key); without a handler (the provider) nothing is plugged.
    using PlugHandler = void (*)(const std::string& root, const char* device, bool in);
    void SetPlugHandler(PlugHandler handler) { plugHandler_ = handler; }
    // nth 0: now; else just before the nth driver call from now runs, so that call is the first
    // to find the key gone (or back). device null: every key of the store in effect then.
    bool SchedulePlug(const char* device, bool in, unsigned nth);
    // nth as for SchedulePlug: from then on the copy presents the keys of another store (a null or
    // empty path: the environment's), and every handle connected before is a key pulled out, for
    // good.
    bool ScheduleStore(const char* path, unsigned nth);
    // Counts one driver call and does what was scheduled for it; the driver lock is held.
    void CountCall();

    // Back to the state of a freshly loaded copy: no store override, an empty log, and only the
    // failures and latency the environment asks for.
    void Reset();

private:
    Control();
    void ParseFailures(const std::string& text);
    void ParseLatency(const std::string& text);
    void ParseHostile(const std::string& text);

    struct FailRule {
        std::string fn;
        unsigned nth;
        std::uint32_t code;
        unsigned seen;
    };

    std::string stem_;
    std::optional<std::string> storeOverride_;
    unsigned long long storeEpoch_ = 0;
    std::string log_;
    bool logTruncated_ = false;
    std::vector<FailRule> failures_;
    struct HostileRule {
        std::string fn;
        unsigned nth;
        Hostile mode;
        unsigned seen;
    };
    std::vector<HostileRule> hostile_;
    std::map<std::string, unsigned> latency_;
    struct PlugEvent {
        enum Kind { Unplug, Plug, Store } kind;
        bool allKeys;
        std::string text;  // the device, or the store's path
        unsigned long long at;
    };
    void Apply(const PlugEvent& event);
    std::vector<PlugEvent> plugEvents_;
    unsigned long long calls_ = 0;
    PlugHandler plugHandler_ = nullptr;
};

// The upper-case stem of a driver file path: "/x/libGEA.so" and "C:\\x\\GEA.dll" give "GEA";
// characters other than letters and digits become '_'.
std::string StemOf(const std::string& path);

}  // namespace softkey::control
