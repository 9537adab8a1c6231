#include "driver/Common.h"

#include <cstring>

namespace softkey::driver {

ULONG CheckDevice(const DeviceObj& dev, store::DeviceRecord* record) {
    store::DeviceRecord rec;
    if (StoreOf(dev).LoadDevice(dev.name, rec) != store::Status::Ok || !rec.present) return SAR_DEVICE_REMOVED;
    if (record) *record = rec;
    return SAR_OK;
}

ULONG CheckApp(const AppObj& app, store::AppRecord* record) {
    if (ULONG rc = CheckDevice(*app.dev); rc != SAR_OK) return rc;
    store::AppRecord rec;
    if (StoreOf(*app.dev).LoadApp(app.dev->name, app.name, rec) != store::Status::Ok) {
        return SAR_APPLICATION_NOT_EXISTS;
    }
    if (record) *record = rec;
    return SAR_OK;
}

ULONG PutNameList(const std::vector<std::string>& names, LPSTR buffer, ULONG* size) {
    if (!size) return SAR_INVALIDPARAMERR;
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list.push_back('\0');
    }
    list.push_back('\0');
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

bool Allowed(std::uint32_t rights, const AppObj& app) {
    if (rights == store::kRightsAnyone) return true;
    if ((rights & store::kRightsUser) && app.userLoggedIn) return true;
    if ((rights & store::kRightsAdmin) && app.adminLoggedIn) return true;
    return false;
}

void PutText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

bool TakeName(const char* text, std::size_t max, std::string& out) {
    if (!text) return false;
    std::size_t n = 0;
    while (n <= max && text[n]) ++n;
    if (n > max) return false;
    out.assign(text, n);
    return true;
}

}  // namespace softkey::driver
