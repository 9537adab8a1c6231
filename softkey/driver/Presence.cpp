#include "driver/Presence.h"

#include "control/Control.h"

namespace softkey::driver {

using namespace pj::skf;

ULONG CheckDevice(const DeviceObj& dev, store::DeviceRecord* record) {
    store::DeviceRecord rec;
    if (StoreOf(dev).LoadDevice(dev.name, rec) != store::Status::Ok || !rec.present ||
        rec.insertion != dev.insertion || control::Control::Get().StoreEpoch() != dev.storeEpoch ||
        control::Control::Get().StorePath() != dev.root) {
        return SAR_DEVICE_REMOVED;
    }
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

namespace {

// softkey unplug / plug, and the control interface's scheduled removals, on this driver's keys.
void PlugDevices(const std::string& root, const char* device, bool in) {
    store::Store keys(root);
    if (device) {
        keys.SetPlugged(device, in);
        return;
    }
    std::vector<store::DeviceRecord> devices;
    keys.ListDevices(devices);
    for (const auto& d : devices) keys.SetPlugged(d.name, in);
}

const bool kPlugHandler = (control::Control::Get().SetPlugHandler(PlugDevices), true);

}  // namespace

}  // namespace softkey::driver
