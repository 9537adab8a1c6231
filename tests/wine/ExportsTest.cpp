// The export tables of the built DLLs, read from the files themselves and then checked against
// what the loader resolves: the product's twenty names with ordinals 1 to 20 in alphabetical
// order and nothing else, and each companion's own entries only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PeExports.h"
#include "WineTestSupport.h"

namespace {

using pj::wine::PeExportTable;

// The DLLs are built for the test program's own architecture: i386 and PE32, or x64 and PE32+.
constexpr bool kX64 = sizeof(void*) == 8;
constexpr std::uint16_t kMachine = kX64 ? 0x8664 : 0x14c;
constexpr std::uint16_t kOptionalMagic = kX64 ? 0x20b : 0x10b;
constexpr std::uint16_t kImageFileDll = 0x2000;

// Uses EXPECT because ASSERT macros need a void function. After a failure the caller still gets
// the table, empty or filled as far as parsing came, so its own checks run on those values.
PeExportTable ReadTable(const std::string& file) {
    const std::string path = pj::wine::ProgramFolder() + file;
    const std::vector<unsigned char> bytes = pj::wine::ReadFileBytes(path);
    PeExportTable table;
    std::string error;
    EXPECT_FALSE(bytes.empty()) << "cannot read " << path;
    EXPECT_TRUE(pj::wine::ReadPeExports(bytes, table, error)) << path << ": " << error;
    return table;
}

TEST(ProductExports, IsAWindowsDllOfTheBuildsArchitecture) {
    const PeExportTable table = ReadTable(pj::wine::kProductFile);
    EXPECT_EQ(table.machine, kMachine);
    EXPECT_EQ(table.optionalMagic, kOptionalMagic);
    EXPECT_NE(table.characteristics & kImageFileDll, 0);
    EXPECT_EQ(table.dllName, "PJ_DidoRedoDave.dll");
}

TEST(ProductExports, AreExactlyTheTwentyNamesInAlphabeticalOrdinalOrder) {
    const PeExportTable table = ReadTable(pj::wine::kProductFile);
    EXPECT_EQ(table.ordinalBase, 1u);
    // A twenty-first function exported by ordinal alone would leave the named list at 20 but make
    // this count 21.
    EXPECT_EQ(table.functionRvas.size(), 20u) << "ordinal slots, named or not";
    // Must stop the test on a mismatch: the loop indexes kProductExports by the same i, and a
    // longer list would run past its twenty entries.
    ASSERT_EQ(table.named.size(), 20u);
    for (std::size_t i = 0; i < table.named.size(); ++i) {
        const auto& expected = pj::wine::kProductExports[i];
        EXPECT_EQ(table.named[i].name, expected.name) << "name " << i;
        EXPECT_EQ(table.named[i].ordinal, expected.ordinal) << expected.name;
        EXPECT_NE(table.named[i].rva, 0u) << expected.name;
        // An address inside the export directory would make the name a forwarder.
        EXPECT_FALSE(table.named[i].rva >= table.directoryRva &&
                     table.named[i].rva < table.directoryRva + table.directorySize)
            << expected.name << " is forwarded";
    }
}

TEST(ProductExports, ResolveToTheSameAddressByOrdinalAndByName) {
    const PeExportTable table = ReadTable(pj::wine::kProductFile);
    HMODULE module = pj::wine::LoadBeside(pj::wine::kProductFile);
    ASSERT_NE(module, nullptr) << "LoadLibraryA failed: " << GetLastError();
    // A module handle is the address the image was loaded at, so adding an RVA in bytes gives the
    // address the loader should resolve, wherever the DLL was placed.
    const char* base = reinterpret_cast<const char*>(module);
    for (const auto& expected : pj::wine::kProductExports) {
        SCOPED_TRACE(expected.name);
        void* byName = pj::wine::EntryAddress(module, expected.name);
        // MAKEINTRESOURCEA passes the ordinal as a pointer whose high word is zero, which
        // GetProcAddress takes as an ordinal and not as a name.
        void* byOrdinal = pj::wine::EntryAddress(module, MAKEINTRESOURCEA(expected.ordinal));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, byOrdinal);
        for (const auto& named : table.named) {
            if (named.name == expected.name) {
                EXPECT_EQ(byName, base + named.rva) << "the file and the loader disagree";
            }
        }
    }
    // With base 1 and twenty slots the last valid ordinal is 20, so 21 is the first that must not
    // resolve.
    EXPECT_EQ(pj::wine::EntryAddress(module, MAKEINTRESOURCEA(21)), nullptr);
    // stdcall decorations must not have leaked into the table.
    for (const char* decorated : {"CloseSession@4", "_CloseSession@4", "_RawSignData@20", "GetSealInfo@20"}) {
        EXPECT_EQ(pj::wine::EntryAddress(module, decorated), nullptr) << decorated;
    }
    FreeLibrary(module);
}

TEST(CompanionExports, AreOnlyTheirOwnEntries) {
    const struct {
        const char* file;
        std::vector<std::string> names;
    } companions[] = {
        {"REVuz.dll", {"ExtendOutputDebugString"}},
        {"VIRovozoDozazer.dll", {"VNGifToStr", "VNStrToGif"}},
    };
    for (const auto& companion : companions) {
        SCOPED_TRACE(companion.file);
        const PeExportTable table = ReadTable(companion.file);
        EXPECT_EQ(table.machine, kMachine);
        EXPECT_EQ(table.optionalMagic, kOptionalMagic);
        EXPECT_EQ(table.dllName, companion.file);
        std::vector<std::string> names;
        for (const auto& named : table.named) names.push_back(named.name);
        EXPECT_EQ(names, companion.names);
        EXPECT_EQ(table.functionRvas.size(), companion.names.size());
    }
}

}  // namespace
