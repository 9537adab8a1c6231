// Folder helpers the store's parts share: objects are folders named by EncodeName that exist
// once their .conf file does, listed in the order of their seq numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/Bytes.h"
#include "store/Conf.h"

namespace softkey::store::folders {

namespace fs = std::filesystem;

bool Exists(const fs::path& p);

// The decoded names of the folders under parent that hold a conf_name file.
std::vector<std::string> ChildNames(const fs::path& parent, const char* conf_name);

// One more than the highest seq of the objects under parent (1 for none).
std::uint64_t NextSeq(const fs::path& parent, const char* conf_name);

bool MakeDirs(const fs::path& p);

std::uint32_t Clamp32(std::uint64_t v);

// A hex value of the conf; false when absent, malformed or empty.
bool HexField(const Conf& conf, const char* key, Bytes& out);

template <class Record>
void SortBySeq(std::vector<Record>& records) {
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.seq != b.seq ? a.seq < b.seq : a.name < b.name;
    });
}

}  // namespace softkey::store::folders
