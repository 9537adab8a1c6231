#include "Cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ExitCodes.h"
#include "Json.h"
#include "System.h"

namespace sealkey {

namespace {

// Names are compared whole, dashes included. The result points into spec, so it is valid only as
// long as that vector is.
const OptionSpec* Find(const std::vector<OptionSpec>& spec, const std::string& name) {
    for (const OptionSpec& option : spec) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

const std::vector<OptionSpec> kGlobalOptions = {
    {"--library", true}, {"--driver", true},  {"--expect-serial", true}, {"--charset", true},
    {"--exports", true}, {"--family", true}, {"--yes", false},
    {"--serial", true},  {"--json", false},
};

}  // namespace

bool ParseArgs(const std::vector<std::string>& in, const std::vector<OptionSpec>& spec, ParsedArgs& out,
               std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& arg = in[i];
        // A lone "-" counts as positional, while "-5" is looked up as an option and fails as
        // unknown unless the specification lists it.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 1, "-") != 0 || arg == "-") {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--out=a=b" gives the value "a=b", and "--out=" gives an
        // empty value without consuming the next argument. Names with a single dash are not split.
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionSpec* option = Find(spec, name);
        if (option == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        if (!option->takesValue) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            out.flags.insert(name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= in.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, which is what lets "--in -" pass
            // a dash as a value.
            value = in[++i];
        }
        // A repeated option keeps its last value. After a false result out may already hold the
        // options parsed before the error.
        out.values[name] = value;
    }
    return true;
}

namespace {

Charset FromTerminal(sys::TerminalCharset set) {
    switch (set) {
        case sys::TerminalCharset::Gbk: return Charset::Gbk;
        case sys::TerminalCharset::Utf8: return Charset::Utf8;
        case sys::TerminalCharset::Other: break;
    }
    return Charset::Terminal;
}

// gbk, utf8 or auto (the terminal's); false for anything else.
bool CharsetNamed(const std::string& value, Charset& output, Charset& input) {
    if (value == "gbk" || value == "GBK") {
        output = input = Charset::Gbk;
    } else if (value == "utf8" || value == "utf-8" || value == "UTF-8") {
        output = input = Charset::Utf8;
    } else if (value == "auto") {
        output = FromTerminal(sys::OutputCharset());
        input = FromTerminal(sys::InputCharset());
    } else {
        return false;
    }
    return true;
}

}  // namespace

int TakeGlobals(std::vector<std::string>& args, Globals& globals) {
    // Texts follow the terminal unless the environment or --charset says otherwise.
    const char* fromEnvironment = std::getenv(kCharsetVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        if (!CharsetNamed(fromEnvironment, globals.charset, globals.input)) {
            return Fail(kExitUsage, std::string(kCharsetVariable) + " takes gbk, utf8 or auto, not '" + fromEnvironment + "'");
        }
    } else {
        CharsetNamed("auto", globals.charset, globals.input);
    }
    if (const char* serial = std::getenv(kExpectSerialVariable); serial != nullptr) globals.expectSerial = serial;
    std::vector<std::string> rest;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") optionsEnded = true;
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionSpec* option = optionsEnded ? nullptr : Find(kGlobalOptions, name);
        if (option == nullptr) {
            rest.push_back(arg);
            continue;
        }
        if (!option->takesValue) {
            if (inlineValue) return Fail(kExitUsage, name + " takes no value");
            if (name == "--yes") globals.yes = true;
            if (name == "--json") globals.json = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) return Fail(kExitUsage, name + " needs a value; see 'sealkey --help'");
            value = args[++i];
        }
        if (name == "--library") {
            globals.library = value;
        } else if (name == "--driver") {
            globals.driver = value;
        } else if (name == "--expect-serial") {
            globals.expectSerial = value;
        } else if (name == "--serial") {
            if (value.empty()) return Fail(kExitUsage, "--serial needs the serial of a key; see 'sealkey list'");
            globals.serial = value;
        } else if (name == "--charset") {
            globals.charsetGiven = true;
            if (!CharsetNamed(value, globals.charset, globals.input)) {
                return Fail(kExitUsage, "--charset takes gbk, utf8 or auto, not '" + value + "'");
            }
        } else if (name == "--exports") {
            if (value == "plain") {
                globals.exports = ExportFamily::Plain;
            } else if (value == "PJ" || value == "pj") {
                globals.exports = ExportFamily::Pj;
            } else if (value == "ZR" || value == "zr") {
                globals.exports = ExportFamily::Zr;
            } else {
                return Fail(kExitUsage, "--exports takes plain, PJ or ZR, not '" + value + "'");
            }
        } else if (name == "--family") {
            if (value == "skf" || value == "SKF") {
                globals.family = FamilyChoice::Skf;
            } else if (value == "file" || value == "FILE") {
                globals.family = FamilyChoice::File;
            } else {
                return Fail(kExitUsage, "--family takes skf or file, not '" + value + "'");
            }
        }
    }
    // A Huada key's driver is found by its own name; --driver binds SKF drivers only.
    if (!globals.driver.empty() && globals.family == FamilyChoice::File) {
        return Fail(kExitUsage, "--driver names an SKF driver and does not go with --family file");
    }
    args.swap(rest);
    return kExitOk;
}

namespace {
bool errorsAsJson = false;
}  // namespace

void ReportErrorsAsJson(bool on) { errorsAsJson = on; }

int Fail(int code, const std::string& message) {
    if (errorsAsJson) {
        // One error object on standard output, so a caller reading JSON gets an answer too.
        std::printf("%s\n", json::ErrorObject(message, code).c_str());
        errorsAsJson = false;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "sealkey: %s\n", message.c_str());
    std::fflush(stderr);
    return code;
}

void Warn(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "sealkey: warning: %s\n", message.c_str());
    std::fflush(stderr);
}

bool ParseInt(const std::string& text, long low, long high, long& out) {
    // Eighteen characters fit a 64-bit long; where long has 32 bits, a longer number makes strtol
    // set errno, which is tested below.
    if (text.empty() || text.size() > 18) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    // strtol alone would accept leading blanks, a plus sign and trailing text, so each character
    // after an optional minus has to be a digit.
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace sealkey
