// Which key a management command works on when keys of both families may answer: the first in
// the library's own selection order (the SKF drivers, then the file-API driver), except that a
// command that writes never guesses between families.
#pragma once

#include <string>
#include <vector>

namespace sealkey {

enum class KeyFamily { Skf, File };

// A key that answered, in the library's selection order.
struct FoundKey {
    KeyFamily family;
    std::string description;  // as the user is told of it: "the SKF key SK01 (libSKF_APP.so)"
};

struct KeyChoice {
    int index = -1;             // the key in the list that the command works on; -1: none
    bool bothFamilies = false;  // refused: a write with keys of both families and none chosen
};

// chosen: --family or --driver already named the family (the list then holds only that one).
KeyChoice ChooseKey(const std::vector<FoundKey>& found, bool writes, bool chosen);

// Why a write was refused, naming every key found.
std::string BothFamiliesMessage(const std::vector<FoundKey>& found);

}  // namespace sealkey
