// The command line of the softkey command: options, numbers, PINs and the exit codes, shared by
// its SKF device and Huada key commands.
//
// PINs never come from the command line itself (it is visible to every user of the machine):
// only from an environment variable or a file named on it. Nothing prints a PIN.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace softkey::tool {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::string Get(const std::string& name, const std::string& fallback = "") const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

// Prints the message (and a hint to --help) on stderr and answers kUsage.
int Usage(const std::string& message);
// Prints the message on stderr and answers kFailed.
int Failed(const std::string& message);

// Writes data to the file (replacing it), or to standard output for "-".
bool WriteOutput(const std::string& path, const std::vector<std::uint8_t>& data);

// Options in valued take the next argument as their value; options in flags stand alone.
bool Parse(const std::vector<std::string>& in, const std::set<std::string>& valued, const std::set<std::string>& flags,
           Args& out, std::string& error);

// Decimal or 0x hex, at most max.
bool Number(const std::string& text, std::uint64_t max, std::uint64_t& out);

// A PIN from the variable or file the options name (a file's trailing line breaks dropped); pin
// stays empty when neither option is given. False with an error text when the one given fails.
bool ReadPin(const Args& args, const std::string& env_option, const std::string& file_option, std::string& pin,
             std::string& error);

}  // namespace softkey::tool
