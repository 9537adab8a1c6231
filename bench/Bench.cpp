// Benchmarks of the product library on a soft SKF key beside the direct client. One program, run
// by scripts/bench.sh once per key kind and driver-call path (PJ_DRIVER_CALLS):
//
//   pj_bench --work=DIR --key=rsa|sm2 --mode=counts --out=FILE
//       driver calls per export (steady state, after one whole client flow), the product's and
//       the direct client's, and whether their outputs were byte-identical; TSV.
//   pj_bench --work=DIR --key=rsa|sm2 --mode=callgrind --out=FILE
//       under valgrind --tool=callgrind: each export once more with the counters zeroed before
//       and dumped after ("lib:<export>", "direct:<export>"), then GetSealInfo against picture
//       size ("lib:picture:<bytes>"; --pictures=no leaves it out) and, with --sessions=yes,
//       GetSealCount against the number of sessions open ("lib:sessions:<n>"); FILE lists the
//       exports.
//   pj_bench --work=DIR --key=rsa|sm2 --mode=time [benchmark options]
//       Google Benchmark: wall time with 2 ms per driver call, GetSealInfo against picture size
//       and GetSealCount against the number of open sessions.
//
// Outputs are compared in every mode; a difference ends the run with exit code 3.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchKey.h"
#include "DirectClient.h"
#include "platform/Platform.h"

namespace pj::bench {
namespace {

namespace fs = std::filesystem;
using testing::PFN_CloseSession;
using testing::PFN_GetSealCount;
using testing::PFN_GetSealInfo;
using testing::PFN_GetSerial;
using testing::PFN_GetSignCert;
using testing::PFN_InitialSession;
using testing::PFN_RawSignData;
using testing::PFN_VerifyUserPin;

// What one call handed back: its result and every output byte, the picture file included.
// The bytes are a view into the bench's scratch buffers (one per side, made once), so that a
// measured call does nothing but the call; the picture file is read after the call.
struct Outputs {
    bool ok = false;
    std::int64_t length = -1;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::string pictureFile;
    bool operator==(const Outputs& o) const {
        return ok == o.ok && length == o.length && size == o.size &&
               (size == 0 || std::memcmp(data, o.data, size) == 0) && pictureFile == o.pictureFile;
    }
};

constexpr std::size_t kScratchSize = (1u << 20) + 16;

std::string ReadPictureFile() {
    std::ifstream in(platform::TemporaryFolder() + "pic.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char kSignData[] = "data the bench signs: the same bytes for the product and the client";

struct Exports {
    PFN_InitialSession initialSession;
    PFN_CloseSession closeSession;
    PFN_GetSealCount getSealCount;
    PFN_GetSealInfo getSealInfo;
    PFN_GetSerial getSerial;
    PFN_GetSignCert getSignCert;
    PFN_RawSignData rawSignData;
    PFN_VerifyUserPin verifyUserPin;
};

// One export as the client flow makes it, through the product and through the direct client.
struct Op {
    std::string name;
    std::function<Outputs()> lib;
    std::function<Outputs()> direct;
    bool comparable = true;  // SM2 signatures differ from call to call: only their form compares
    bool writesPictureFile = false;
};

class Bench {
public:
    Bench(const std::string& work, KeyKind kind) : key_(work, kind), client_(key_.driver()) {
        const auto& l = key_.library();
        x_ = Exports{l.Get<PFN_InitialSession>("InitialSession"), l.Get<PFN_CloseSession>("CloseSession"),
                     l.Get<PFN_GetSealCount>("GetSealCount"),     l.Get<PFN_GetSealInfo>("GetSealInfo"),
                     l.Get<PFN_GetSerial>("GetSerial"),           l.Get<PFN_GetSignCert>("GetSignCert"),
                     l.Get<PFN_RawSignData>("RawSignData"),       l.Get<PFN_VerifyUserPin>("VerifyUserPin")};
        if (!x_.initialSession(&handle_)) throw std::runtime_error("InitialSession failed on the bench key");
        if (!client_.Open()) throw std::runtime_error("the direct client finds no key");
        BuildOps();
    }

    BenchKey& key() { return key_; }
    const std::vector<Op>& ops() const { return ops_; }
    const std::vector<Op>& flow() const { return flow_; }
    void* handle() const { return handle_; }
    const Exports& exports() const { return x_; }
    DirectClient& client() { return client_; }

    // The whole client flow; false when an output differed.
    bool RunFlow(bool lib, bool compare) {
        bool same = true;
        for (const Op& op : flow_) {
            if (compare) {
                same = Compare(op) && same;
            } else {
                (void)(lib ? op.lib() : op.direct());
            }
        }
        return same;
    }

    static Outputs WithPictureFile(const Op& op, Outputs o) {
        if (op.writesPictureFile) o.pictureFile = ReadPictureFile();
        return o;
    }

    bool Compare(const Op& op) {
        const Outputs a = WithPictureFile(op, op.lib());
        const Outputs b = WithPictureFile(op, op.direct());
        const bool same = op.comparable ? a == b : (a.ok == b.ok && a.length == b.length);
        if (!same) {
            std::cerr << "pj_bench: outputs differ for " << op.name << " (ok " << a.ok << "/" << b.ok << ", length "
                      << a.length << "/" << b.length << ", bytes " << a.size << "/" << b.size;
            for (std::size_t i = 0; i < a.size && i < b.size; ++i) {
                if (a.data[i] != b.data[i]) {
                    std::cerr << ", first difference at " << i << ": " << int(a.data[i]) << "/" << int(b.data[i]);
                    break;
                }
            }
            std::cerr << (a.pictureFile == b.pictureFile ? "" : ", picture files differ") << ")\n";
        }
        return same;
    }

    Op SealInfoOp(int n, int kind, bool withBuffer) {
        std::string name = kind == 0 ? "GetSealInfo record" : withBuffer ? "GetSealInfo picture" : "GetSealInfo picture size";
        Op op{name + " " + std::to_string(n),
              [this, n, kind, withBuffer] {
                  Outputs o;
                  std::int32_t length = -1;
                  o.ok = x_.getSealInfo(handle_, n, kind, withBuffer ? libScratch_.data() : nullptr, &length);
                  o.length = length;
                  if (o.ok && withBuffer) o.data = libScratch_.data(), o.size = static_cast<std::size_t>(length);
                  return o;
              },
              [this, n, kind, withBuffer] {
                  Outputs o;
                  std::int32_t length = -1;
                  o.ok = client_.SealInfo(n, kind, withBuffer ? directScratch_.data() : nullptr, &length);
                  o.length = length;
                  if (o.ok && withBuffer) o.data = directScratch_.data(), o.size = static_cast<std::size_t>(length);
                  return o;
              }};
        op.writesPictureFile = true;
        return op;
    }

    Op SealCountOp() {
        return Op{"GetSealCount",
                  [this] {
                      Outputs o;
                      o.length = x_.getSealCount(handle_);
                      o.ok = o.length > 0;
                      return o;
                  },
                  [this] {
                      Outputs o;
                      o.length = client_.SealCount();
                      o.ok = o.length > 0;
                      return o;
                  }};
    }

private:
    void BuildOps() {
        const Op open{"InitialSession",
                      [this] {
                          Outputs o;
                          void* h = nullptr;
                          o.ok = x_.initialSession(&h);
                          return o;
                      },
                      [this] {
                          Outputs o;
                          o.ok = client_.Open();
                          return o;
                      }};
        const Op count = SealCountOp();
        const Op pin{"VerifyUserPin",
                     [this] { return Outputs{x_.verifyUserPin(handle_, kUserPin)}; },
                     [this] { return Outputs{client_.VerifyUserPin(kUserPin)}; }};
        const Op serial{"GetSerial",
                        [this] {
                            Outputs o;
                            auto* text = reinterpret_cast<char*>(libScratch_.data());
                            std::int32_t length = -1;
                            o.ok = x_.getSerial(handle_, text, &length);
                            o.length = length;
                            if (o.ok && length >= 0) o.data = libScratch_.data(), o.size = static_cast<std::size_t>(length);
                            return o;
                        },
                        [this] {
                            Outputs o;
                            auto* text = reinterpret_cast<char*>(directScratch_.data());
                            std::int32_t length = -1;
                            o.ok = client_.Serial(text, &length);
                            o.length = length;
                            if (o.ok && length >= 0) o.data = directScratch_.data(), o.size = static_cast<std::size_t>(length);
                            return o;
                        }};
        auto certOp = [this](bool sizeOnly) {
            return Op{sizeOnly ? "GetSignCert size query" : "GetSignCert",
                      [this, sizeOnly] {
                          Outputs o;
                          std::uint32_t length = sizeOnly ? 0 : 10240;
                          o.ok = x_.getSignCert(handle_, libScratch_.data(), &length);
                          o.length = length;
                          if (o.ok) o.data = libScratch_.data(), o.size = length;
                          return o;
                      },
                      [this, sizeOnly] {
                          Outputs o;
                          std::uint32_t length = sizeOnly ? 0 : 10240;
                          o.ok = client_.SignCert(directScratch_.data(), &length);
                          o.length = length;
                          if (o.ok) o.data = directScratch_.data(), o.size = length;
                          return o;
                      }};
        };
        const auto* data = reinterpret_cast<const unsigned char*>(kSignData);
        const auto size = static_cast<std::uint32_t>(sizeof(kSignData) - 1);
        Op sign{"RawSignData",
                [this, data, size] {
                    Outputs o;
                    std::uint32_t length = 1024;
                    o.ok = x_.rawSignData(handle_, data, size, libScratch_.data(), &length);
                    o.length = length;
                    if (o.ok) o.data = libScratch_.data(), o.size = length;
                    return o;
                },
                [this, data, size] {
                    Outputs o;
                    std::uint32_t length = 1024;
                    o.ok = client_.Sign(data, size, directScratch_.data(), &length);
                    o.length = length;
                    if (o.ok) o.data = directScratch_.data(), o.size = length;
                    return o;
                }};
        sign.comparable = key_.kind() == KeyKind::Rsa;
        const Op close{"CloseSession",
                       [this] {
                           x_.closeSession(handle_);
                           return Outputs{true};
                       },
                       [] { return Outputs{true}; }};

        ops_ = {open,  count, SealInfoOp(1, 0, true), SealInfoOp(1, 1, false), SealInfoOp(1, 1, true),
                pin,   serial, certOp(true),          certOp(false),           sign,
                close};
        flow_ = {open, count};
        for (int n = 1; n <= kSealCount; ++n) {
            flow_.push_back(SealInfoOp(n, 0, true));
            flow_.push_back(SealInfoOp(n, 1, false));
            flow_.push_back(SealInfoOp(n, 1, true));
        }
        flow_.insert(flow_.end(), {pin, serial, certOp(true), certOp(false), sign, close});
    }

    BenchKey key_;
    DirectClient client_;
    std::vector<unsigned char> libScratch_ = std::vector<unsigned char>(kScratchSize);
    std::vector<unsigned char> directScratch_ = std::vector<unsigned char>(kScratchSize);
    Exports x_{};
    void* handle_ = nullptr;
    std::vector<Op> ops_, flow_;
};

// Driver calls of one run of fn.
std::size_t CallsOf(BenchKey& key, const std::function<void()>& fn) {
    key.ClearCalls();
    fn();
    return key.Calls();
}

int RunCounts(Bench& bench, const std::string& out) {
    std::ofstream file(out);
    bool same = bench.RunFlow(true, true);  // warm-up: names remembered, outputs compared
    file << "export\tlib\tdirect\tidentical\n";
    for (const Op& op : bench.ops()) {
        Outputs a, b;
        const std::size_t lib = CallsOf(bench.key(), [&] { a = Bench::WithPictureFile(op, op.lib()); });
        const std::size_t direct = CallsOf(bench.key(), [&] { b = Bench::WithPictureFile(op, op.direct()); });
        const bool identical = op.comparable ? a == b : (a.ok == b.ok && a.length == b.length);
        same = same && identical;
        file << op.name << '\t' << lib << '\t' << direct << '\t' << (op.comparable ? (identical ? "yes" : "NO") : identical ? "form" : "NO")
             << '\n';
    }
    const std::size_t lib = CallsOf(bench.key(), [&] { bench.RunFlow(true, false); });
    const std::size_t direct = CallsOf(bench.key(), [&] { bench.RunFlow(false, false); });
    file << "client flow\t" << lib << '\t' << direct << '\t' << (same ? "yes" : "NO") << '\n';
    return same ? 0 : 3;
}

const std::vector<std::size_t> kPictureSizes = {1024, 5 * 1024, 20 * 1024, 100 * 1024, 1000 * 1024};

std::string Label(const std::string& name) {
    std::string s = name;
    for (char& c : s) {
        if (c == ' ') c = '_';
    }
    return s;
}

// One dump for the library's side of op and one for the direct client's, named
// "lib:<name>" and "direct:<name>" (bench/callgrind_own.py reads the names back).
void DumpBothSides(const Op& op, const std::string& name) {
    const std::string lib = "lib:" + name;
    const std::string direct = "direct:" + name;
    CALLGRIND_ZERO_STATS;
    op.lib();
    CALLGRIND_DUMP_STATS_AT(lib.c_str());
    CALLGRIND_ZERO_STATS;
    op.direct();
    CALLGRIND_DUMP_STATS_AT(direct.c_str());
}

// Runs with --instr-atstart=no: the set-up runs at native speed and only the exports and what
// surrounds them are instrumented.
int RunCallgrind(Bench& bench, const std::string& out, bool pictures, bool sessions) {
    std::ofstream file(out);
    CALLGRIND_START_INSTRUMENTATION;
    bool same = bench.RunFlow(true, true);
    for (const Op& op : bench.ops()) {
        same = bench.Compare(op) && same;  // warm both sides for this export
        DumpBothSides(op, Label(op.name));
        file << op.name << '\n';
    }
    // GetSealInfo (the record) against the picture's size.
    for (std::size_t bytes : pictures ? kPictureSizes : std::vector<std::size_t>{}) {
        CALLGRIND_STOP_INSTRUMENTATION;
        const std::size_t exact = bench.key().PresentStoreWithPictures(std::to_string(bytes), bytes);
        CALLGRIND_START_INSTRUMENTATION;
        if (exact == 0) continue;
        const Op count = bench.SealCountOp();
        same = bench.Compare(count) && same;
        const Op info = bench.SealInfoOp(1, 0, true);
        same = bench.Compare(info) && same;
        DumpBothSides(info, "picture:" + std::to_string(exact));
    }
    // GetSealCount against the number of sessions open, on the newest handle.
    if (sessions) {
        bench.key().driver().SetStore(nullptr);
        std::size_t opened = 1;
        void* newest = bench.handle();
        for (std::size_t target : {1, 100, 10000}) {  // 100,000 takes minutes under valgrind: wall time has it
            CALLGRIND_STOP_INSTRUMENTATION;
            while (opened < target) {
                void* h = nullptr;
                if (!bench.exports().initialSession(&h)) return 1;
                newest = h;
                if (++opened % 1000 == 0) bench.key().ClearCalls();
            }
            CALLGRIND_START_INSTRUMENTATION;
            bench.exports().getSealCount(newest);
            const std::string name = "lib:sessions:" + std::to_string(target);
            CALLGRIND_ZERO_STATS;
            bench.exports().getSealCount(newest);
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
    return same ? 0 : 3;
}

// ---- wall time ------------------------------------------------------------------------------

constexpr unsigned kLatencyMs = 2;

class Latency {
public:
    Latency(BenchKey& key, unsigned ms) : key_(key) { key_.driver().SetLatency("*", ms); }
    ~Latency() { key_.driver().SetLatency("*", 0); }

private:
    BenchKey& key_;
};

void RegisterTimeBenchmarks(Bench& bench) {
    for (const Op& op : bench.ops()) {
        for (bool lib : {true, false}) {
            benchmark::RegisterBenchmark(
                (std::string("latency2ms/") + (lib ? "lib/" : "direct/") + Label(op.name)).c_str(),
                [&bench, op, lib](benchmark::State& state) {
                    Latency latency(bench.key(), kLatencyMs);
                    for (auto _ : state) benchmark::DoNotOptimize(lib ? op.lib() : op.direct());
                })
                ->Iterations(5)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (bool lib : {true, false}) {
        benchmark::RegisterBenchmark((std::string("latency2ms/") + (lib ? "lib/" : "direct/") + "client_flow").c_str(),
                                     [&bench, lib](benchmark::State& state) {
                                         Latency latency(bench.key(), kLatencyMs);
                                         for (auto _ : state) bench.RunFlow(lib, false);
                                     })
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }

    // GetSealInfo against picture size, without latency: the stores are made before timing.
    static std::map<std::size_t, std::string> stores;
    for (std::size_t bytes : kPictureSizes) {
        const std::size_t exact = bench.key().PresentStoreWithPictures(std::to_string(bytes), bytes);
        if (exact == 0) continue;
        char path[1024] = {};
        bench.key().driver().GetStore(path, sizeof(path));
        stores[exact] = path;
        for (bool lib : {true, false}) {
            benchmark::RegisterBenchmark(
                (std::string("picture/") + (lib ? "lib/" : "direct/") + std::to_string(exact)).c_str(),
                [&bench, exact, lib](benchmark::State& state) {
                    bench.key().driver().SetStore(stores[exact].c_str());
                    const Op count = bench.SealCountOp();
                    (void)count.lib();
                    (void)count.direct();
                    const Op info = bench.SealInfoOp(1, 0, true);
                    for (auto _ : state) benchmark::DoNotOptimize(lib ? info.lib() : info.direct());
                    bench.key().driver().SetStore(nullptr);
                })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    bench.key().driver().SetStore(nullptr);

    // GetSealCount against the number of sessions open, on the newest handle.
    static std::size_t opened = 1;
    static void* newest = bench.handle();
    for (std::size_t sessions : {1, 10, 100, 1000, 10000, 100000}) {
        benchmark::RegisterBenchmark(
            ("sessions/GetSealCount/" + std::to_string(sessions)).c_str(),
            [&bench, sessions](benchmark::State& state) {
                while (opened < sessions) {
                    void* h = nullptr;
                    if (!bench.exports().initialSession(&h)) {
                        state.SkipWithError("InitialSession failed");
                        return;
                    }
                    newest = h;
                    if (++opened % 1000 == 0) bench.key().ClearCalls();
                }
                bench.key().ClearCalls();
                for (auto _ : state) benchmark::DoNotOptimize(bench.exports().getSealCount(newest));
            })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

std::string Option(int argc, char** argv, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
    }
    return {};
}

}  // namespace
}  // namespace pj::bench

int main(int argc, char** argv) {
    using namespace pj::bench;
    const std::string work = Option(argc, argv, "work");
    const std::string keyText = Option(argc, argv, "key");
    const std::string mode = Option(argc, argv, "mode");
    const std::string out = Option(argc, argv, "out");
    if (work.empty() || (keyText != "rsa" && keyText != "sm2") || mode.empty()) {
        std::cerr << "usage: pj_bench --work=DIR --key=rsa|sm2 --mode=counts|callgrind|time [--out=FILE]\n";
        return 2;
    }
    try {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        Bench bench(work, keyText == "rsa" ? KeyKind::Rsa : KeyKind::Sm2);
        if (mode == "counts") return RunCounts(bench, out);
        if (mode == "callgrind") return RunCallgrind(bench, out, Option(argc, argv, "pictures") != "no", Option(argc, argv, "sessions") == "yes");
        if (mode == "time") {
            if (!bench.RunFlow(true, true)) return 3;
            RegisterTimeBenchmarks(bench);
            std::vector<char*> args;
            for (int i = 0; i < argc; ++i) {
                if (std::strncmp(argv[i], "--work=", 7) != 0 && std::strncmp(argv[i], "--key=", 6) != 0 &&
                    std::strncmp(argv[i], "--mode=", 7) != 0 && std::strncmp(argv[i], "--out=", 6) != 0) {
                    args.push_back(argv[i]);
                }
            }
            int count = static_cast<int>(args.size());
            benchmark::Initialize(&count, args.data());
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "pj_bench: " << e.what() << '\n';
        return 1;
    }
    std::cerr << "pj_bench: unknown mode " << mode << '\n';
    return 2;
}
