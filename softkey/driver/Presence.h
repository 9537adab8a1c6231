// Whether the objects behind a handle still exist: every call reads the store again, so a key
// pulled out (removed from the store, or marked absent) is seen by the next call.
#pragma once

#include "driver/Objects.h"
#include "skf/SkfTypes.h"
#include "store/Store.h"

namespace softkey::driver {

inline store::Store StoreOf(const DeviceObj& dev) { return store::Store(dev.root); }

// SAR_DEVICE_REMOVED unless the device is still in its store and present, has not been pulled
// out since the handle was connected, and its store is still the one the copy presents (another
// store in effect is another set of keys plugged in).
pj::skf::ULONG CheckDevice(const DeviceObj& dev, store::DeviceRecord* record = nullptr);
// CheckDevice, then the application must still exist (SAR_APPLICATION_NOT_EXISTS).
pj::skf::ULONG CheckApp(const AppObj& app, store::AppRecord* record = nullptr);

}  // namespace softkey::driver
