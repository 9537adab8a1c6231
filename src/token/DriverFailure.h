// The last driver call of an operator that failed: the entry's name and its result, or the entry
// missing from the driver. Kept for the key manager's messages (pkcs11-tool's "C_xxx failed:
// rv = ..."); the library's own traces keep their decimal form.
#pragma once

#include <cstdint>

namespace pj::token {

struct DriverFailure {
    const char* call = nullptr;  // a constant text, the driver's entry name; null: none failed
    std::uint32_t code = 0;      // the entry's result as the driver gave it
    bool missing = false;        // the driver lacks the entry, and nothing was called

    explicit operator bool() const { return call != nullptr; }
};

// Where a binding keeps it.
class DriverFailureRecord {
public:
    void Failed(const char* call, std::uint32_t code) { last_ = DriverFailure{call, code, false}; }
    void Missing(const char* call) { last_ = DriverFailure{call, 0, true}; }
    // A call's result: kept when it is a failure (any result but 0).
    void Result(const char* call, std::uint32_t code) {
        if (code != 0) Failed(call, code);
    }
    void Forget() { last_ = DriverFailure{}; }
    const DriverFailure& Last() const { return last_; }

private:
    DriverFailure last_;
};

}  // namespace pj::token
