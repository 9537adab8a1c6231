/*
 * Fetches the user PIN into the caller's Pin from at most one source. ObtainPin wipes the buffer,
 * refuses two or more source options, hands over to one of three readers, and wipes again if that
 * reader fails. The file and environment readers depend on the first wipe, as their copies write
 * no terminator.
 */
#include "Pin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExitCodes.h"
#include "System.h"
#include "token/SecretBuffer.h"

namespace sealkey {

const std::vector<OptionSpec> kPinOptions = {{"--pin-file", true}, {"--pin-env", true}, {"--pin-prompt", false}};

const char kPinOptionsHelp[] =
    "  --pin-file FILE   read the user PIN from the first line of FILE\n"
    "  --pin-env VAR     read the user PIN from the environment variable VAR\n"
    "  --pin-prompt      ask for the user PIN on the terminal (no echo)\n";

Pin::Pin() { pj::token::WipeBytes(text_, sizeof(text_)); }
Pin::~Pin() { Wipe(); }
void Pin::Wipe() { pj::token::WipeBytes(text_, sizeof(text_)); }

namespace {

int TooLong() {
    return Fail(kExitUsage, "the PIN is longer than 63 characters; check the PIN source");
}

// The first line of the file, without its line end.
int FromFile(const std::string& path, Pin& pin) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Fail(kExitFile, "cannot read the PIN file " + path + "; check its name and rights");
    // Two bytes more than the PIN buffer, 67 in all, so an overlong line shows as such instead of
    // being cut: 64 characters before the line end give length 64 and fail the check below.
    char raw[Pin::Capacity() + 2];
    const std::size_t got = std::fread(raw, 1, sizeof(raw), file);
    std::fclose(file);
    std::size_t length = 0;
    while (length < got && raw[length] != '\n' && raw[length] != '\r' && raw[length] != '\0') ++length;
    // The verdict is kept in fits so that raw, which holds the PIN, is wiped on the refused path
    // as well as on the good one.
    const bool fits = length <= kMaxPinLength;
    if (fits) std::memcpy(pin.Buffer(), raw, length);
    pj::token::WipeBytes(raw, sizeof(raw));
    if (!fits) return TooLong();
    // An empty PIN must not pass as success, since an empty pin tells ObtainPin's callers that
    // none was asked for.
    if (length == 0) return Fail(kExitFile, "the PIN file " + path + " holds no PIN on its first line");
    return kExitOk;
}

int FromEnvironment(const std::string& name, Pin& pin) {
    const char* value = std::getenv(name.c_str());
    // A variable that is set but empty gets the same refusal as one that is missing.
    if (value == nullptr || *value == '\0') {
        return Fail(kExitUsage, "the environment variable " + name + " named by --pin-env is not set");
    }
    const std::size_t length = std::strlen(value);
    if (length > kMaxPinLength) return TooLong();
    std::memcpy(pin.Buffer(), value, length);
    return kExitOk;
}

int FromPrompt(Pin& pin) {
    if (!sys::StdinIsTerminal()) {
        return Fail(kExitUsage, "no PIN: standard input is not a terminal; give --pin-file FILE or --pin-env VAR");
    }
    if (!sys::ReadSecretLine("User PIN: ", pin.Buffer(), Pin::Capacity())) {
        pin.Wipe();
        return Fail(kExitUsage, "no PIN was entered (or it is longer than 63 characters)");
    }
    return kExitOk;
}

}  // namespace

int ObtainPin(const ParsedArgs& args, bool required, Pin& pin) {
    pin.Wipe();
    const int sources = static_cast<int>(args.Has("--pin-file")) + static_cast<int>(args.Has("--pin-env")) +
                        static_cast<int>(args.Has("--pin-prompt"));
    if (sources > 1) return Fail(kExitUsage, "give only one of --pin-file, --pin-env and --pin-prompt");
    // With no option given and required false, no branch below runs: the result stays kExitOk and
    // the pin stays wiped.
    int result = kExitOk;
    if (args.Has("--pin-file")) {
        result = FromFile(args.Get("--pin-file"), pin);
    } else if (args.Has("--pin-env")) {
        result = FromEnvironment(args.Get("--pin-env"), pin);
    } else if (args.Has("--pin-prompt") || required) {
        result = FromPrompt(pin);
    }
    if (result != kExitOk) pin.Wipe();
    return result;
}

}  // namespace sealkey
