/*
 * Packs names into one NUL-separated block and hands it over by the size-query convention of the
 * enumeration entries.
 */
#include "driver/NameList.h"

#include <cstring>

namespace softkey::driver {

using namespace pj::skf;

ULONG PutNameList(const std::vector<std::string>& names, LPSTR buffer, ULONG* size) {
    if (!size) return SAR_INVALIDPARAMERR;
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list.push_back('\0');
    }
    list.push_back('\0');
    // Names "a" and "bc" give "a\0bc\0\0", size 6; with no names the loop adds nothing, so the
    // second NUL comes from here.
    if (names.empty()) list.push_back('\0');
    const ULONG needed = static_cast<ULONG>(list.size());
    if (!buffer) {
        *size = needed;
        return SAR_OK;
    }
    if (*size < needed) {
        *size = needed;
        return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, list.data(), list.size());
    *size = needed;
    return SAR_OK;
}

}  // namespace softkey::driver
