#include "tool/CommandLine.h"

#include <cstdio>
#include <cstdlib>

#include "store/Conf.h"
#include "store/Files.h"
#include "tool/Arguments.h"

namespace softkey::tool {

int Usage(const std::string& message) {
    std::fprintf(stderr, "softkey: %s\nTry 'softkey --help'.\n", message.c_str());
    return kUsage;
}

int Failed(const std::string& message) {
    std::fprintf(stderr, "softkey: %s\n", message.c_str());
    return kFailed;
}

bool Parse(const std::vector<std::string>& in, const std::set<std::string>& valued, const std::set<std::string>& flags,
           Args& out, std::string& error) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (valued.count(a)) {
                if (i + 1 >= in.size()) {
                    error = a + " needs a value";
                    return false;
                }
                out.values[a] = in[++i];
            } else if (flags.count(a)) {
                out.flags.insert(a);
            } else {
                error = "unknown option " + a;
                return false;
            }
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

bool Number(const std::string& text, std::uint64_t max, std::uint64_t& out) {
    auto v = store::ParseNumber(text);
    if (!v || *v > max) return false;
    out = *v;
    return true;
}

bool ReadPin(const Args& args, const std::string& env_option, const std::string& file_option, std::string& pin,
             std::string& error) {
    pin.clear();
    if (args.Has(env_option) && args.Has(file_option)) {
        error = env_option + " and " + file_option + " exclude each other";
        return false;
    }
    if (args.Has(env_option)) {
        const char* v = std::getenv(args.Get(env_option).c_str());
        if (!v || !*v) {
            error = "environment variable " + args.Get(env_option) + " is not set";
            return false;
        }
        pin = v;
        return true;
    }
    if (args.Has(file_option)) {
        if (!store::ReadWhole(args.Get(file_option), pin)) {
            error = "cannot read " + args.Get(file_option);
            return false;
        }
        while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
        if (pin.empty()) {
            error = args.Get(file_option) + " holds no PIN";
            return false;
        }
    }
    return true;
}

bool WriteOutput(const std::string& path, const std::vector<std::uint8_t>& data) {
    if (path != "-") return store::WriteAtomic(path, data);
    BinaryStandardOutput();
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace softkey::tool
