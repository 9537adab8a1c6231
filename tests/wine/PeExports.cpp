#include "PeExports.h"

#include <fstream>
#include <iterator>

namespace pj::wine {

namespace {

// Bounds-checked little-endian reads; any read past the end marks the whole parse as failed.
class Reader {
public:
    // Keeps a reference, so the byte vector must outlive the reader.
    explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    std::uint32_t U16(std::uint64_t at) { return Read(at, 2); }
    std::uint32_t U32(std::uint64_t at) { return Read(at, 4); }

    // Text that reaches the end of the file without a NUL is returned as far as it goes, but marks
    // the parse as failed.
    std::string CString(std::uint64_t at) {
        std::string text;
        while (at < bytes_.size() && bytes_[at] != 0) text += static_cast<char>(bytes_[at++]);
        if (at >= bytes_.size()) failed_ = true;
        return text;
    }

    bool Failed() const { return failed_; }

private:
    std::uint32_t Read(std::uint64_t at, int size) {
        // The position is 64 bits wide, so adding the size to an offset near 0xFFFFFFFF cannot
        // wrap round and pass the check.
        if (at + size > bytes_.size()) {
            failed_ = true;
            return 0;
        }
        std::uint32_t value = 0;
        // The lowest byte comes first: the bytes 4D 5A give 0x4D | 0x5A << 8 = 0x5A4D.
        for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(bytes_[at + i]) << (8 * i);
        return value;
    }

    const std::vector<unsigned char>& bytes_;
    bool failed_ = false;
};

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

bool RvaToOffset(const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t& offset) {
    for (const Section& s : sections) {
        // Either size can be the larger: file data is padded to an alignment, while zero-filled
        // data takes space only in memory.
        const std::uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        // The first comparison keeps the unsigned subtraction from wrapping, and subtracting
        // avoids a sum of address and span that could overflow.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
            if (rva - s.virtualAddress >= s.rawSize) return false;  // only in memory, not in the file
            // With a section at RVA 0x1000 stored at file offset 0x400, RVA 0x1010 lies at 0x410.
            offset = static_cast<std::uint64_t>(s.rawOffset) + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

}  // namespace

bool ReadPeExports(const std::vector<unsigned char>& file, PeExportTable& table, std::string& error) {
    Reader in(file);
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') {
        error = "no DOS header";
        return false;
    }
    const std::uint64_t pe = in.U32(0x3C);
    if (in.U32(pe) != 0x00004550) {  // "PE\0\0"
        error = "no PE signature";
        return false;
    }
    table.machine = static_cast<std::uint16_t>(in.U16(pe + 4));
    const std::uint32_t sectionCount = in.U16(pe + 6);
    const std::uint32_t optionalSize = in.U16(pe + 20);
    table.characteristics = static_cast<std::uint16_t>(in.U16(pe + 22));
    const std::uint64_t optional = pe + 24;
    table.optionalMagic = static_cast<std::uint16_t>(in.U16(optional));
    // NumberOfRvaAndSizes, then the data directories (exports first): at 92 and 96 in a PE32
    // header, 16 bytes further in PE32+, whose image base and stack sizes are 64-bit.
    std::uint64_t counts = 0;
    if (table.optionalMagic == 0x10b) {
        counts = 92;
    } else if (table.optionalMagic == 0x20b) {
        counts = 108;
    } else {
        error = "neither a PE32 nor a PE32+ image";
        return false;
    }
    if (in.U32(optional + counts) < 1 || optionalSize < counts + 12) {
        error = "no export directory entry";
        return false;
    }
    table.directoryRva = in.U32(optional + counts + 4);
    table.directorySize = in.U32(optional + counts + 8);

    std::vector<Section> sections;
    const std::uint64_t sectionTable = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = sectionTable + 40ull * i;
        sections.push_back({in.U32(at + 12), in.U32(at + 8), in.U32(at + 16), in.U32(at + 20)});
    }
    if (in.Failed()) {
        error = "headers cut short";
        return false;
    }

    std::uint64_t directory = 0;
    if (table.directoryRva == 0 || !RvaToOffset(sections, table.directoryRva, directory)) {
        error = "no export directory";
        return false;
    }
    const std::uint32_t nameRva = in.U32(directory + 12);
    table.ordinalBase = in.U32(directory + 16);
    const std::uint32_t functionCount = in.U32(directory + 20);
    const std::uint32_t nameCount = in.U32(directory + 24);
    const std::uint32_t functionsRva = in.U32(directory + 28);
    const std::uint32_t namesRva = in.U32(directory + 32);
    const std::uint32_t ordinalsRva = in.U32(directory + 36);
    if (functionCount > 65536 || nameCount > functionCount) {
        error = "absurd export counts";
        return false;
    }

    std::uint64_t at = 0;
    if (!RvaToOffset(sections, nameRva, at)) {
        error = "export name outside the file";
        return false;
    }
    table.dllName = in.CString(at);

    std::uint64_t functions = 0, names = 0, ordinals = 0;
    if ((functionCount > 0 && !RvaToOffset(sections, functionsRva, functions)) ||
        (nameCount > 0 && (!RvaToOffset(sections, namesRva, names) || !RvaToOffset(sections, ordinalsRva, ordinals)))) {
        error = "export tables outside the file";
        return false;
    }
    for (std::uint32_t i = 0; i < functionCount; ++i) table.functionRvas.push_back(in.U32(functions + 4ull * i));
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        PeNamedExport entry;
        std::uint64_t nameAt = 0;
        if (!RvaToOffset(sections, in.U32(names + 4ull * i), nameAt)) {
            error = "export name " + std::to_string(i) + " outside the file";
            return false;
        }
        entry.name = in.CString(nameAt);
        const std::uint32_t index = in.U16(ordinals + 2ull * i);
        if (index >= functionCount) {
            error = "export name " + entry.name + " points past the function table";
            return false;
        }
        entry.ordinal = table.ordinalBase + index;
        entry.rva = table.functionRvas[index];
        table.named.push_back(entry);
    }
    if (in.Failed()) {
        error = "export tables cut short";
        return false;
    }
    return true;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pj::wine
