// PINs: from a file (--pin-file, "-" for standard input), an environment variable (--pin-env)
// or a prompt without echo (--pin-prompt, or by default where a command needs a PIN), never from
// the command line itself. The user PIN takes those options; a new PIN (change-pin,
// unblock-pin) takes --new-pin-file / --new-pin-env and the administrator PIN --admin-pin-file /
// --admin-pin-env, each prompted for when not given. A PIN lives in one fixed buffer that is
// wiped when it goes, and is never shown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Cli.h"
#include "KeyFamilies.h"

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

// Which PIN is asked for, and through which options.
struct PinRole {
    const char* what;        // "user PIN"
    const char* fileOption;  // "--pin-file"
    const char* envOption;   // "--pin-env"
    const char* promptOption;  // "--pin-prompt", or null: prompted for whenever not given
    const char* prompt;      // "User PIN: "
    bool confirm;            // a prompt asks twice (a new PIN)
};
extern const PinRole kUserPinRole;
extern const PinRole kNewPinRole;
extern const PinRole kAdminPinRole;

// --pin-file FILE, --pin-env VAR, --pin-prompt.
extern const std::vector<OptionSpec> kPinOptions;
// --new-pin-file, --new-pin-env; --admin-pin-file, --admin-pin-env.
extern const std::vector<OptionSpec> kNewPinOptions;
extern const std::vector<OptionSpec> kAdminPinOptions;
// The lines of a command's help that describe them.
extern const char kPinOptionsHelp[];
extern const char kNewPinOptionsHelp[];
extern const char kAdminPinOptionsHelp[];

// Fills pin from the options of the role. A command that needs the PIN (required) prompts when
// neither file nor variable is named; otherwise an empty pin means none was asked for. Returns
// 0, or an exit code after reporting.
int ObtainPin(const ParsedArgs& args, const PinRole& role, bool required, Pin& pin);
inline int ObtainPin(const ParsedArgs& args, bool required, Pin& pin) { return ObtainPin(args, kUserPinRole, required, pin); }

// Whether a PIN option of the role reads standard input ("-").
bool PinFromStdin(const ParsedArgs& args, const PinRole& role);

// The file content a PIN file holds: the PIN, then at most one line end ("\n" or "\r\n"), which
// is dropped; nothing else is. False with the reason when the content is not one PIN.
bool PinFromFileContent(const char* content, std::size_t size, Pin& pin, std::string& reason);

// Reports a PIN the key refused, in the key's own words as far as it told them: the tries left,
// or that the PIN is locked (its own exit code). lead opens the message ("the key refused the
// PIN; nothing was written"); fix is what to do about a wrong PIN ("check the PIN").
int ReportRefusedPin(const PinVerdict& verdict, const std::string& lead, const std::string& fix = "check the PIN");

}  // namespace sealkey
