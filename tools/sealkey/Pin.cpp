#include "Pin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExitCodes.h"
#include "System.h"
#include "token/SecretBuffer.h"

namespace sealkey {

const PinRole kUserPinRole = {"user PIN", "--pin-file", "--pin-env", "--pin-prompt", "User PIN: ", false};
const PinRole kNewPinRole = {"new user PIN", "--new-pin-file", "--new-pin-env", nullptr, "New user PIN: ", true};
const PinRole kAdminPinRole = {"administrator PIN", "--admin-pin-file", "--admin-pin-env", nullptr,
                               "Administrator PIN: ", false};

const std::vector<OptionSpec> kPinOptions = {{"--pin-file", true}, {"--pin-env", true}, {"--pin-prompt", false}};
const std::vector<OptionSpec> kNewPinOptions = {{"--new-pin-file", true}, {"--new-pin-env", true}};
const std::vector<OptionSpec> kAdminPinOptions = {{"--admin-pin-file", true}, {"--admin-pin-env", true}};

const char kPinOptionsHelp[] =
    "  --pin-file FILE   read the user PIN from FILE ('-': standard input): the PIN and at most\n"
    "                    one line end, which is dropped\n"
    "  --pin-env VAR     read the user PIN from the environment variable VAR\n"
    "  --pin-prompt      ask for the user PIN on the terminal (no echo)\n";
const char kNewPinOptionsHelp[] =
    "  --new-pin-file FILE, --new-pin-env VAR\n"
    "                    the new user PIN, as --pin-file and --pin-env take the PIN; without\n"
    "                    them it is asked for twice on the terminal (no echo)\n";
const char kAdminPinOptionsHelp[] =
    "  --admin-pin-file FILE, --admin-pin-env VAR\n"
    "                    the administrator PIN, likewise; without them it is asked for\n";

Pin::Pin() { pj::token::WipeBytes(text_, sizeof(text_)); }
Pin::~Pin() { Wipe(); }
void Pin::Wipe() { pj::token::WipeBytes(text_, sizeof(text_)); }

bool PinFromFileContent(const char* content, std::size_t size, Pin& pin, std::string& reason) {
    std::size_t length = size;
    if (length > 0 && content[length - 1] == '\n') {
        --length;
        if (length > 0 && content[length - 1] == '\r') --length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (content[i] == '\n' || content[i] == '\r' || content[i] == '\0') {
            reason = "holds more than the PIN and one line end (a second line, a stray CR or a NUL)";
            return false;
        }
    }
    if (length > kMaxPinLength) {
        reason = "holds a PIN longer than 63 characters";
        return false;
    }
    if (length == 0) {
        reason = "holds no PIN";
        return false;
    }
    std::memcpy(pin.Buffer(), content, length);
    pin.Buffer()[length] = '\0';
    return true;
}

namespace {

int TooLong(const PinRole& role) {
    return Fail(kExitUsage, std::string("the ") + role.what + " is longer than 63 characters; check the PIN source");
}

// The whole file (or standard input), which must hold the PIN and at most one line end.
int FromFile(const PinRole& role, const std::string& path, Pin& pin) {
    const bool fromStdin = path == "-";
    const std::string name = fromStdin ? std::string("standard input") : "the PIN file " + path;
    std::FILE* file = fromStdin ? sys::BinaryStdin() : std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Fail(kExitFile, "cannot read the PIN file " + path + "; check its name and rights");
    // Room for the longest PIN, its line end and one byte more, to tell a longer content.
    char raw[kMaxPinLength + 4];
    const std::size_t got = std::fread(raw, 1, sizeof(raw), file);
    if (!fromStdin) std::fclose(file);
    std::string reason;
    const bool ok = got < sizeof(raw) ? PinFromFileContent(raw, got, pin, reason) : (reason = "holds a PIN longer than 63 characters", false);
    pj::token::WipeBytes(raw, sizeof(raw));
    if (!ok) {
        pin.Wipe();
        return Fail(kExitFile, name + " " + reason + " for the " + role.what);
    }
    return kExitOk;
}

int FromEnvironment(const PinRole& role, const std::string& name, Pin& pin) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
        return Fail(kExitUsage, "the environment variable " + name + " named by " + role.envOption + " is not set");
    }
    const std::size_t length = std::strlen(value);
    if (length > kMaxPinLength) return TooLong(role);
    std::memcpy(pin.Buffer(), value, length);
    return kExitOk;
}

int FromPrompt(const PinRole& role, Pin& pin) {
    if (!sys::StdinIsTerminal()) {
        return Fail(kExitUsage, std::string("no ") + role.what + ": standard input is not a terminal; give " +
                                    role.fileOption + " FILE or " + role.envOption + " VAR");
    }
    if (!sys::ReadSecretLine(role.prompt, pin.Buffer(), Pin::Capacity())) {
        pin.Wipe();
        return Fail(kExitUsage, std::string("no ") + role.what + " was entered (or it is longer than 63 characters)");
    }
    if (!role.confirm) return kExitOk;
    Pin again;
    const std::string prompt = std::string(role.prompt, std::strlen(role.prompt) - 2) + " again: ";
    const bool same = sys::ReadSecretLine(prompt.c_str(), again.Buffer(), Pin::Capacity()) &&
                      std::strcmp(again.CStr(), pin.CStr()) == 0;
    if (!same) {
        pin.Wipe();
        return Fail(kExitUsage, std::string("the two entries of the ") + role.what + " differ; nothing was changed");
    }
    return kExitOk;
}

}  // namespace

bool PinFromStdin(const ParsedArgs& args, const PinRole& role) {
    return args.Has(role.fileOption) && args.Get(role.fileOption) == "-";
}

int ObtainPin(const ParsedArgs& args, const PinRole& role, bool required, Pin& pin) {
    pin.Wipe();
    const bool prompt = role.promptOption != nullptr && args.Has(role.promptOption);
    const int sources = static_cast<int>(args.Has(role.fileOption)) + static_cast<int>(args.Has(role.envOption)) +
                        static_cast<int>(prompt);
    if (sources > 1) {
        return Fail(kExitUsage, std::string("give only one of ") + role.fileOption + ", " + role.envOption +
                                    (role.promptOption != nullptr ? std::string(" and ") + role.promptOption : std::string()));
    }
    int result = kExitOk;
    if (args.Has(role.fileOption)) {
        result = FromFile(role, args.Get(role.fileOption), pin);
    } else if (args.Has(role.envOption)) {
        result = FromEnvironment(role, args.Get(role.envOption), pin);
    } else if (prompt || required) {
        result = FromPrompt(role, pin);
    }
    if (result != kExitOk) pin.Wipe();
    return result;
}

int ReportRefusedPin(const PinVerdict& verdict, const std::string& lead, const std::string& fix) {
    switch (verdict.kind) {
        case PinVerdict::Kind::Locked:
            return Fail(kExitPinLocked,
                        lead + ": the PIN is locked, the key has no tries left for it; " +
                            (verdict.unblock != nullptr ? std::string(verdict.unblock)
                                                        : std::string("unblock it with 'sealkey unblock-pin' and the "
                                                                      "administrator PIN")));
        case PinVerdict::Kind::Wrong:
            if (verdict.triesLeft < 0) {
                return Fail(kExitPin, lead + " (wrong; the key does not tell how many tries remain before it locks "
                                             "the PIN); " + fix);
            }
            return Fail(kExitPin, lead + " (" + std::to_string(verdict.triesLeft) +
                                      (verdict.triesLeft == 1 ? " try remains" : " tries remain") +
                                      " before the key locks it); " + fix);
        case PinVerdict::Kind::Unknown: break;
    }
    return Fail(kExitPin, lead + " (wrong, or locked after too many wrong tries; the key does not tell which); " + fix);
}

}  // namespace sealkey
