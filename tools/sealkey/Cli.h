// The command line: options shared by every command, the parse of one command's own options,
// and the one-line error report.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sealkey {

// How key texts (GBK) meet the terminal: as they are (a GBK terminal), through UTF-8, or
// through the terminal's own set (Terminal: neither of the two, e.g. an ASCII-only locale).
enum class Charset { Gbk, Utf8, Terminal };

// Which of the three name families the client commands call (GetSignCert and RawSignData
// exist under their plain names only).
enum class ExportFamily { Plain, Pj, Zr };

// The key family management commands work on (--family); Any: the one that answers.
enum class FamilyChoice { Any, Skf, File };

struct Globals {
    std::string library;       // product library; empty: the one beside sealkey
    std::string driver;        // SKF driver for key management; empty: the default locations
    FamilyChoice family = FamilyChoice::Any;
    std::string expectSerial;  // refuse to work on a key with another serial
    std::string serial;        // management commands: the key with this serial (as typed)
    bool json = false;         // listings and status as one JSON object
    bool yes = false;          // writes need no confirmation
    Charset charset = Charset::Gbk;  // texts shown; by TakeGlobals: --charset, $SEALKEY_CHARSET, the terminal's
    Charset input = Charset::Gbk;    // texts typed; likewise
    bool charsetGiven = false;       // --charset was on the command line
    ExportFamily exports = ExportFamily::Plain;
};

// The character set texts take when --charset is not given: gbk, utf8 or auto.
constexpr const char kCharsetVariable[] = "SEALKEY_CHARSET";
// The serial a command must find when --expect-serial is not given.
constexpr const char kExpectSerialVariable[] = "SEALKEY_EXPECT_SERIAL";

struct OptionSpec {
    const char* name;
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool Has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback = "") const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

// Options may come in any order between the positional arguments, as "--name value" or
// "--name=value"; "--" ends the options. False with a message on an unknown option or a
// missing value.
bool ParseArgs(const std::vector<std::string>& in, const std::vector<OptionSpec>& spec, ParsedArgs& out,
               std::string& error);

// Takes the options every command shares out of args (wherever they stand) into globals.
// Returns an exit code other than 0 (after reporting) when one is malformed.
int TakeGlobals(std::vector<std::string>& args, Globals& globals);

// Reports one line on standard error, "sealkey: <message>", and returns code; after
// ReportErrorsAsJson(true), the first failure also prints its error object on standard output
// (a command given --json), unless the command has printed its result object already.
int Fail(int code, const std::string& message);
void ReportErrorsAsJson(bool on);

// A warning line that does not end the command.
void Warn(const std::string& message);

// A whole decimal number in [low, high]; false otherwise.
bool ParseInt(const std::string& text, long low, long high, long& out);

}  // namespace sealkey
