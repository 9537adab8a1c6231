#include "KeyChoice.h"

namespace sealkey {

KeyChoice ChooseKey(const std::vector<FoundKey>& found, bool writes, bool chosen) {
    KeyChoice choice;
    if (found.empty()) return choice;
    // Two SKF keys still yield index 0; SKF, SKF, file-API sets bothFamilies and leaves index at
    // -1.
    if (writes && !chosen) {
        for (const FoundKey& key : found) {
            if (key.family != found.front().family) {
                choice.bothFamilies = true;
                return choice;
            }
        }
    }
    choice.index = 0;
    return choice;
}

std::string KeyList(const std::vector<FoundKey>& found) {
    std::string keys;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0) keys += i + 1 == found.size() ? " and " : ", ";
        keys += found[i].description;
    }
    return keys;
}

KeyChoice ChooseKeyBySerial(const std::vector<FoundKey>& found, bool writes, const std::string& serial) {
    KeyChoice choice;
    if (!serial.empty()) {
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].serial == serial) {
                choice.index = static_cast<int>(i);
                return choice;
            }
        }
        choice.noSuchSerial = true;
        return choice;
    }
    if (found.empty()) return choice;
    if (writes) {
        for (const FoundKey& key : found) {
            const bool same = !key.serial.empty() && key.family == found.front().family && key.serial == found.front().serial;
            if (&key == &found.front() || same) continue;
            choice.several = true;
            if (key.family != found.front().family) choice.bothFamilies = true;
        }
        if (choice.several) return choice;
    }
    choice.index = 0;
    return choice;
}

std::string SeveralKeysMessage(const std::vector<FoundKey>& found, bool bothFamilies) {
    if (bothFamilies) {
        return "keys of both families are present: " + KeyList(found) +
               "; choose one with --family skf or --family file, or by its serial with --serial S (see 'sealkey "
               "list'); nothing was written";
    }
    return std::to_string(found.size()) + " keys are present: " + KeyList(found) +
           "; choose one by its serial with --serial S (see 'sealkey list'); nothing was written";
}

std::string BothFamiliesMessage(const std::vector<FoundKey>& found) {
    const std::string keys = KeyList(found);
    return "keys of both families are present: " + keys +
           "; choose one with --family skf or --family file (or --driver PATH for an SKF key); nothing was written";
}

}  // namespace sealkey
