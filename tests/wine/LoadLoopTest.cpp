// A client may load and free the product library as often as it likes, and the product loads and
// frees its companions and drivers with every registry it builds: none of them may keep anything
// of a load. Each library is loaded, used and freed 1,000 times after a warm-up, and the process's
// handle count and page-file usage must stay where they were. The libraries free of their own
// first: the product keeps the log library loaded for the life of the process.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "WineTestSupport.h"

#ifdef PJ_TEST_PKCS11_MODULE
#include <p11-kit/pkcs11.h>
#endif

namespace pj::wine {
namespace {

constexpr int kWarmUp = 50;
constexpr int kCycles = 1000;
// What a leak of one handle or a few hundred bytes per cycle would pass by far.
constexpr DWORD kHandleSlack = 8;
constexpr SIZE_T kPagefileSlack = 256 * 1024;

struct Usage {
    DWORD handles = 0;
    std::uintptr_t nextHandle = 0;
    SIZE_T pagefile = 0;
};

// The slot the next handle takes. Wine answers GetProcessHandleCount with 0, but its handle table
// hands out the lowest free slot, so handles left open push this up.
std::uintptr_t NextHandleSlot() {
    HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(probe, nullptr);
    CloseHandle(probe);
    return reinterpret_cast<std::uintptr_t>(probe) / 4;
}

Usage Measure() {
    Usage usage;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &usage.handles));
    usage.nextHandle = NextHandleSlot();
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)));
    usage.pagefile = counters.PagefileUsage;
    return usage;
}

using Use = std::function<void(HMODULE)>;

// Loads the library, uses it, frees it; it must be gone afterwards, with everything named in
// alsoGone (what the library loaded in turn).
void Cycle(const std::string& path, const Use& use, const std::vector<std::string>& alsoGone) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << path << ": " << GetLastError();
    use(module);
    FreeLibrary(module);
    ASSERT_EQ(GetModuleHandleA(path.c_str()), nullptr) << path << " is still loaded";
    for (const std::string& other : alsoGone) ASSERT_EQ(GetModuleHandleA(other.c_str()), nullptr) << other;
}

// The measured cycles run in stretches, with page-file usage taken after each. Wine's heaps grow in
// steps of their own (a fresh block committed once, at some point of a run, on a busy machine later
// than on a quiet one), so one stretch may grow by any amount; what a load keeps shows in every
// stretch, and the others together must stay within the slack.
constexpr int kStretches = 8;

void ExpectFlat(const std::string& path, const Use& use, const std::vector<std::string>& alsoGone = {},
                int cycles = kCycles) {
    for (int i = 0; i < kWarmUp; ++i) {
        Cycle(path, use, alsoGone);
        if (::testing::Test::HasFatalFailure()) return;
    }
    const Usage before = Measure();
    std::vector<SIZE_T> pagefile{before.pagefile};
    for (int stretch = 0; stretch < kStretches; ++stretch) {
        for (int i = 0; i < cycles / kStretches; ++i) {
            Cycle(path, use, alsoGone);
            if (::testing::Test::HasFatalFailure()) return;
        }
        pagefile.push_back(Measure().pagefile);
    }
    const Usage after = Measure();
    EXPECT_LE(after.handles, before.handles + kHandleSlack) << "handles " << before.handles << " -> " << after.handles;
    EXPECT_LE(after.nextHandle, before.nextHandle + kHandleSlack)
        << "next handle slot " << before.nextHandle << " -> " << after.nextHandle;

    SIZE_T grown = 0;
    SIZE_T largestStep = 0;
    std::string steps;
    for (std::size_t i = 1; i < pagefile.size(); ++i) {
        const SIZE_T step = pagefile[i] > pagefile[i - 1] ? pagefile[i] - pagefile[i - 1] : 0;
        grown += step;
        if (step > largestStep) largestStep = step;
        steps += " " + std::to_string(pagefile[i]);
    }
    EXPECT_LE(grown - largestStep, kPagefileSlack)
        << "page-file usage " << before.pagefile << " ->" << steps << " (every " << cycles / kStretches << " cycles)";
}

// A folder of this program's own holding the product with its companions, so every registry it
// builds loads and frees the codec too (and keeps the log library). No driver: a soft driver takes
// tens of milliseconds to load under Wine, and the drivers have their own loop.
std::string ProductFolder() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) / "product";
    const fs::path bin = ProgramFolder();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const std::pair<const char*, const char*> files[] = {
        {kProductFile, kProductFile},
        {"REVuz.dll", "REVuz.dll"},
        {"VIRovozoDozazer.dll", "VIRovozoDozazer.dll"},
    };
    for (const auto& [from, to] : files) fs::copy_file(bin / from, folder / to);
    return folder.string() + "\\";
}

TEST(LoadLoop, TheCodecKeepsNothing) {
    ExpectFlat(ProgramFolder() + "VIRovozoDozazer.dll", [](HMODULE module) {
        typedef std::int32_t(WINAPI * GifToStr)(const unsigned char*, std::uint32_t, unsigned char*, std::uint32_t*);
        auto gifToStr = Entry<GifToStr>(module, "VNGifToStr");
        ASSERT_NE(gifToStr, nullptr);
        const unsigned char gif[] = "GIF89a";
        std::uint32_t length = 0;
        gifToStr(gif, 6, nullptr, &length);
    });
}

TEST(LoadLoop, TheLogLibraryKeepsNothing) {
    ExpectFlat(ProgramFolder() + "REVuz.dll", [](HMODULE module) {
        typedef void (*Sink)(const char*, ...);
        auto sink = Entry<Sink>(module, "ExtendOutputDebugString");
        ASSERT_NE(sink, nullptr);
        sink("%s--------------%d", "LoadLoop", 1);
    });
}

// Fewer cycles: each load of a soft driver (libgcrypt inside) takes about 20 ms under Wine. Enough
// for a handle per load to show; the drivers keep a few hundred bytes of libgcrypt's and
// libgpg-error's static state per load, which these cycles stay within.
constexpr int kDriverCycles = 200;

TEST(LoadLoop, TheSoftDriversKeepNothing) {
    for (const char* driver : {"softskf.dll", "softhd.dll"}) {
        SCOPED_TRACE(driver);
        ExpectFlat(
            ProgramFolder() + driver,
            [](HMODULE module) {
                typedef void (*ClearCallLog)();
                auto clear = Entry<ClearCallLog>(module, "SoftKey_ClearCallLog");
                ASSERT_NE(clear, nullptr);
                clear();
            },
            {}, kDriverCycles);
    }
}

TEST(LoadLoop, TheProductKeepsNothing) {
    const std::string folder = ProductFolder();
    // Each cycle builds a registry: its operators load and free the codec.
    ExpectFlat(
        folder + kProductFile,
        [](HMODULE module) {
            typedef bool(WINAPI * InitialSession)(void**);
            auto initialSession = Entry<InitialSession>(module, "InitialSession");
            ASSERT_NE(initialSession, nullptr);
            void* handle = nullptr;
            EXPECT_FALSE(initialSession(&handle));  // no key in any store
        },
        {folder + "VIRovozoDozazer.dll"});
}

#ifdef PJ_TEST_PKCS11_MODULE
// The PKCS#11 module, loaded by a client, initialised, asked for its slots, finalised and freed:
// like the product it keeps nothing of a load (its companions beside it, no driver).
TEST(LoadLoop, ThePkcs11ModuleKeepsNothing) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) / "pkcs11";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    for (const char* file : {"PJ_DidoRedoDave_pkcs11.dll", "REVuz.dll", "VIRovozoDozazer.dll"}) {
        fs::copy_file(fs::path(ProgramFolder()) / file, folder / file);
    }
    ExpectFlat(folder.string() + "\\PJ_DidoRedoDave_pkcs11.dll", [](HMODULE module) {
        auto get = Entry<CK_C_GetFunctionList>(module, "C_GetFunctionList");
        ASSERT_NE(get, nullptr);
        CK_FUNCTION_LIST_PTR list = nullptr;
        ASSERT_EQ(get(&list), CKR_OK);
        ASSERT_EQ(list->C_Initialize(nullptr), CKR_OK);
        CK_ULONG count = 99;
        EXPECT_EQ(list->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
        EXPECT_EQ(count, 0u);  // no driver beside it
        EXPECT_EQ(list->C_Finalize(nullptr), CKR_OK);
    });
}
#endif

}  // namespace
}  // namespace pj::wine
