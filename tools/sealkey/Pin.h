// The user PIN: from a file (--pin-file), an environment variable (--pin-env) or a prompt
// without echo (--pin-prompt, or by default where a command needs a PIN), never from the
// command line itself. It lives in one fixed buffer that is wiped when it goes.
#pragma once

#include <cstddef>
#include <vector>

#include "Cli.h"

namespace sealkey {

constexpr std::size_t kMaxPinLength = 63;

class Pin {
public:
    Pin();
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    bool Empty() const { return text_[0] == '\0'; }
    const char* CStr() const { return text_; }
    char* Buffer() { return text_; }
    static constexpr std::size_t Capacity() { return sizeof(text_); }
    void Wipe();

private:
    char text_[kMaxPinLength + 2];
};

// --pin-file FILE, --pin-env VAR, --pin-prompt.
extern const std::vector<OptionSpec> kPinOptions;
// The lines of a command's help that describe them.
extern const char kPinOptionsHelp[];

// Fills pin from the options. A command that needs a PIN (required) prompts when neither file nor
// variable is named; otherwise an empty pin means none was asked for. Returns 0, or an exit
// code after reporting.
int ObtainPin(const ParsedArgs& args, bool required, Pin& pin);

}  // namespace sealkey
