// Which key a management command works on when keys of both families may answer: the first in
// the library's own selection order (the SKF drivers, then the Huada driver), except that a
// command that writes never guesses between families.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sealkey {

enum class KeyFamily { Skf, File };

// A key that answered, in the library's selection order.
struct FoundKey {
    FoundKey(KeyFamily family_, std::string description_, std::string serial_ = {})
        : family(family_), description(std::move(description_)), serial(std::move(serial_)) {}

    KeyFamily family;
    std::string description;  // as the user is told of it: "the SKF key SK01 (libSKF_APP.so)"
    std::string serial;       // GBK bytes; empty when the key did not tell
};

struct KeyChoice {
    int index = -1;             // the key in the list that the command works on; -1: none
    bool bothFamilies = false;  // refused: a write with keys of both families and none chosen
    bool several = false;       // refused: a write with more than one key and no --serial
    bool noSuchSerial = false;  // no key found has the serial asked for
};

// chosen: --family or --driver already named the family (the list then holds only that one).
KeyChoice ChooseKey(const std::vector<FoundKey>& found, bool writes, bool chosen);

// Why a write was refused, naming every key found.
std::string BothFamiliesMessage(const std::vector<FoundKey>& found);

// The choice with --serial: serial (GBK, empty when not given) picks the key that has it. Without
// it a read takes the first key, and a write refuses when more than one key is present (the
// same key seen through two drivers counts once), since it would have to guess.
KeyChoice ChooseKeyBySerial(const std::vector<FoundKey>& found, bool writes, const std::string& serial);

// Why a write was refused with several keys present, naming them and how to choose.
std::string SeveralKeysMessage(const std::vector<FoundKey>& found, bool bothFamilies);

// The keys found, as a list for a message: "A, B and C".
std::string KeyList(const std::vector<FoundKey>& found);

}  // namespace sealkey
