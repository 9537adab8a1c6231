// The library's own time per export beside its driver's, on every build (natively, and the two
// Windows builds under Wine): the client flow on a soft SKF key, each export timed by the wall
// clock around the call while the soft driver times its own calls (SoftKey_TakeCallTime), so
// what is left is the library's share, its companions included. Run by scripts/bench.sh:
//
//   pj_split_bench --work=DIR --key=rsa|sm2 --rounds=N --out=FILE
//
// FILE: one TSV line per export, "export  calls  wall_us  driver_us  library_us  driver_calls",
// each figure the mean of one call over N rounds after one warm-up round. No latency is added.
// Nothing here is a test; a failing export ends the run with exit code 3.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "BenchKey.h"

namespace pj::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Step {
    const char* name;
    std::function<bool()> call;
    double wallNs = 0;
    double driverNs = 0;
    double driverCalls = 0;
};

std::string Option(int argc, char** argv, const char* name, const char* fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
    }
    return fallback;
}

int Run(int argc, char** argv) {
    const std::string work = Option(argc, argv, "work", "");
    const std::string out = Option(argc, argv, "out", "");
    const KeyKind kind = Option(argc, argv, "key", "rsa") == "sm2" ? KeyKind::Sm2 : KeyKind::Rsa;
    const int rounds = std::max(1, std::atoi(Option(argc, argv, "rounds", "20").c_str()));
    if (work.empty() || out.empty()) {
        std::cerr << "usage: pj_split_bench --work=DIR --key=rsa|sm2 --rounds=N --out=FILE\n";
        return 2;
    }
    fs::remove_all(work);
    fs::create_directories(work);
    BenchKey key(work, kind);
    const Product& l = key.library();
    auto initialSession = l.Get<testing::PFN_InitialSession>("InitialSession");
    auto getSealCount = l.Get<testing::PFN_GetSealCount>("GetSealCount");
    auto getSealInfo = l.Get<testing::PFN_GetSealInfo>("GetSealInfo");
    auto verifyUserPin = l.Get<testing::PFN_VerifyUserPin>("VerifyUserPin");
    auto getSerial = l.Get<testing::PFN_GetSerial>("GetSerial");
    auto getSignCert = l.Get<testing::PFN_GetSignCert>("GetSignCert");
    auto rawSignData = l.Get<testing::PFN_RawSignData>("RawSignData");
    auto closeSession = l.Get<testing::PFN_CloseSession>("CloseSession");
    if (!key.driver().TakeCallTime) {
        std::cerr << "the soft driver has no SoftKey_TakeCallTime\n";
        return 3;
    }

    void* handle = nullptr;
    std::vector<unsigned char> buffer(1 << 20);
    std::int32_t length = 0;
    std::uint32_t capacity = 0;
    const unsigned char data[] = "the document a client signs, as bytes";
    std::vector<Step> steps = {
        {"InitialSession", [&] { return initialSession(&handle); }},
        {"GetSealCount", [&] { return getSealCount(handle) == kSealCount; }},
        {"GetSealInfo record", [&] { return getSealInfo(handle, 1, 0, buffer.data(), &length); }},
        {"GetSealInfo picture size", [&] { return getSealInfo(handle, 1, 1, nullptr, &length); }},
        {"GetSealInfo picture", [&] { return getSealInfo(handle, 1, 1, buffer.data(), &length); }},
        {"VerifyUserPin", [&] { return verifyUserPin(handle, kUserPin); }},
        {"GetSerial", [&] { return getSerial(handle, reinterpret_cast<char*>(buffer.data()), &length); }},
        {"GetSignCert", [&] { return getSignCert(handle, buffer.data(), &(capacity = 10240)); }},
        {"RawSignData", [&] { return rawSignData(handle, data, sizeof(data) - 1, buffer.data(), &(capacity = 1024)); }},
        {"CloseSession", [&] { closeSession(handle); return true; }},
    };
    for (int round = 0; round <= rounds; ++round) {
        for (Step& step : steps) {
            key.driver().TakeCallTime(nullptr, nullptr);
            const Clock::time_point start = Clock::now();
            const bool ok = step.call();
            const double wall = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
            std::uint64_t driverNs = 0;
            std::uint64_t driverCalls = 0;
            key.driver().TakeCallTime(&driverNs, &driverCalls);
            if (!ok) {
                std::cerr << step.name << " failed\n";
                return 3;
            }
            if (round == 0) continue;  // the warm-up round: first loads and first reads
            step.wallNs += wall;
            step.driverNs += static_cast<double>(driverNs);
            step.driverCalls += static_cast<double>(driverCalls);
        }
    }
    std::ofstream file(out);
    file << "export\tcalls\twall_us\tdriver_us\tlibrary_us\tdriver_calls\n";
    for (const Step& step : steps) {
        const double wall = step.wallNs / rounds / 1000.0;
        const double driver = step.driverNs / rounds / 1000.0;
        char line[256];
        std::snprintf(line, sizeof(line), "%s\t%d\t%.1f\t%.1f\t%.1f\t%.1f\n", step.name, rounds, wall, driver,
                      wall - driver, step.driverCalls / rounds);
        file << line;
    }
    return file ? 0 : 3;
}

}  // namespace
}  // namespace pj::bench

int main(int argc, char** argv) {
    try {
        return pj::bench::Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "pj_split_bench: " << e.what() << "\n";
        return 3;
    }
}
