/*
 * Re-reads device and application records from the store and turns what is missing into SKF codes,
 * device before application.
 */
#include "driver/Presence.h"

namespace softkey::driver {

using namespace pj::skf;

ULONG CheckDevice(const DeviceObj& dev, store::DeviceRecord* record) {
    // Loaded into a local, so the caller's record changes only on success.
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

}  // namespace softkey::driver
