#include "control/Call.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "control/Control.h"
#include "control/HandleTable.h"
#include "control/Platform.h"

namespace softkey::control {

namespace {

// Names are bytes of the caller (GBK included); only control characters and quotes are escaped
// so that one call stays one line.
std::string Quote(const char* text) {
    if (!text) return "null";
    std::string out = "\"";
    std::size_t n = 0;
    for (const char* p = text; *p; ++p) {
        // Counts source bytes, not output: 128 bytes are shown whole, a 129th becomes the dots,
        // and a four-character escape counts as one.
        if (++n > 128) {
            out += "...";
            break;
        }
        // Without the unsigned type, GBK bytes above 0x7F could be negative and would be escaped
        // as control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// The driver's own time, for benchmarks that take it out of a caller's.
std::atomic<std::uint64_t> g_callNanoseconds{0};
std::atomic<std::uint64_t> g_calls{0};

}  // namespace

void TakeCallTime(std::uint64_t* nanoseconds, std::uint64_t* calls) {
    const std::uint64_t ns = g_callNanoseconds.exchange(0);
    const std::uint64_t n = g_calls.exchange(0);
    if (nanoseconds) *nanoseconds = ns;
    if (calls) *calls = n;
}

void ResetCallTime() { TakeCallTime(nullptr, nullptr); }

Locked LockDriver() { return Locked(LockName::Driver); }

Call::Call(const char* fn, CallFaults faults) : fn_(fn), faults_(faults) {
    // The wait happens outside the lock, as a slow device would keep only its own caller waiting.
    if (unsigned ms = Control::Get().LatencyFor(fn)) SleepMs(ms);
    start_ = std::chrono::steady_clock::now();
    lock_ = LockDriver();
    // A key due to be pulled out at this call is gone before the call looks at it.
    Control::Get().CountCall();
}

void Call::Add(const char* name, const std::string& value) {
    if (!args_.empty()) args_ += ", ";
    args_ += name;
    args_ += '=';
    args_ += value;
}

Call& Call::Num(const char* name, std::uint64_t value) {
    Add(name, std::to_string(value));
    return *this;
}

Call& Call::Int(const char* name, std::int64_t value) {
    Add(name, std::to_string(value));
    return *this;
}

Call& Call::Hex(const char* name, std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(value));
    Add(name, buf);
    return *this;
}

Call& Call::Str(const char* name, const char* text) {
    Add(name, Quote(text));
    return *this;
}

Call& Call::Secret(const char* name, const char* text) {
    Add(name, text ? "***" : "null");
    return *this;
}

Call& Call::Buf(const char* name, const void* buffer) {
    Add(name, buffer ? "buf" : "null");
    return *this;
}

Call& Call::Out(const char* name, void* buffer, std::size_t fixedLength) {
    Buf(name, buffer);
    out_ = static_cast<unsigned char*>(buffer);
    outFixedLength_ = fixedLength;
    return *this;
}

Call& Call::Len(const char* name, const std::uint32_t* length) {
    Add(name, length ? std::to_string(*length) : std::string("null"));
    // Every length a driver entry takes by pointer is in/out, so it may be written back.
    outLength_ = const_cast<std::uint32_t*>(length);
    return *this;
}

// The handle is described before the body runs, so a call that closes it still logs its live name.
Call& Call::Handle(const char* name, const void* handle) {
    Add(name, HandleTable::Get().Describe(handle));
    return *this;
}

// Run asks this first; when a failure applies, HostileMode is not reached and hostile rules do not
// count the call.
std::optional<std::uint32_t> Call::Injected() { return Control::Get().TakeFailure(fn_); }

int Call::HostileMode() {
    auto mode = Control::Get().TakeHostile(fn_);
    return mode ? static_cast<int>(*mode) : 0;
}

bool Call::Falsify(int mode) {
    if (mode == static_cast<int>(Control::Hostile::Garble)) {
        const std::size_t length = outFixedLength_ != 0 ? outFixedLength_ : outLength_ ? *outLength_ : 0;
        if (!out_ || length == 0) return false;
        out_[length - 1] ^= 0xFF;
        return true;
    }
    if (!outLength_) return false;
    if (mode == static_cast<int>(Control::Hostile::Zero)) *outLength_ = 0;
    else if (mode == static_cast<int>(Control::Hostile::Short)) *outLength_ /= 2;
    else return false;
    return true;
}

void Call::Finish(std::uint32_t rc, bool injected) {
    char result[48];
    std::snprintf(result, sizeof result, ") = 0x%08X%s", static_cast<unsigned>(rc), injected ? " injected" : "");
    Control& control = Control::Get();
    control.Log("[" + control.Stem() + "] " + fn_ + "(" + args_ + result);
    const auto took = std::chrono::steady_clock::now() - start_;
    g_callNanoseconds += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    ++g_calls;
}

}  // namespace softkey::control
