// Reads the export table of a PE file from its bytes, without the system loader, so a test can
// hold the table the linker wrote against the one the product must have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pj::wine {

struct PeNamedExport {
    std::string name;
    std::uint32_t ordinal = 0;  // biased: base + index into the function table
    std::uint32_t rva = 0;      // of the function the name leads to
};

struct PeExportTable {
    std::uint16_t machine = 0;          // COFF Machine: 0x14c for i386, 0x8664 for x64
    std::uint16_t optionalMagic = 0;    // 0x10b for PE32, 0x20b for PE32+
    std::uint16_t characteristics = 0;  // COFF Characteristics: 0x2000 marks a DLL
    std::string dllName;
    std::uint32_t ordinalBase = 0;
    std::vector<std::uint32_t> functionRvas;  // the function table, indexed by ordinal - base
    std::vector<PeNamedExport> named;         // in the order of the name table
    std::uint32_t directoryRva = 0;           // the export directory's range, to spot forwarders
    std::uint32_t directorySize = 0;
};

// Parses file; false with a reason in error when the bytes are not a well-formed PE image with
// an export table.
bool ReadPeExports(const std::vector<unsigned char>& file, PeExportTable& table, std::string& error);

std::vector<unsigned char> ReadFileBytes(const std::string& path);

}  // namespace pj::wine
