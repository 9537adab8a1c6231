/*
 * Decides from the list of found keys alone, without touching a key, so the order of that list
 * settles which key wins.
 */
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

std::string BothFamiliesMessage(const std::vector<FoundKey>& found) {
    std::string keys;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Three keys join as "A, B and C".
        if (i > 0) keys += i + 1 == found.size() ? " and " : ", ";
        keys += found[i].description;
    }
    return "keys of both families are present: " + keys +
           "; choose one with --family skf or --family file (or --driver PATH for an SKF key); nothing was written";
}

}  // namespace sealkey
