// Helpers shared by the SKF entry points.
#pragma once

#include <string>
#include <vector>

#include "driver/Handles.h"
#include "skf/SkfTypes.h"
#include "store/Store.h"

namespace softkey::driver {

using namespace pj::skf;

inline store::Store StoreOf(const DeviceObj& dev) { return store::Store(dev.root); }

// SAR_DEVICE_REMOVED unless the device is still in its store and present: pulling a key out
// (removing it from the store, or marking it absent) is seen by every later call.
ULONG CheckDevice(const DeviceObj& dev, store::DeviceRecord* record = nullptr);
// CheckDevice, then the application must still exist.
ULONG CheckApp(const AppObj& app, store::AppRecord* record = nullptr);

// The GM/T 0016 name list: each name NUL-terminated, then one more NUL. An empty list is two
// NULs ("\0\0", size 2), so a reader that looks for the double NUL finds it. A null buffer asks
// for the size; a size smaller than needed gives SAR_BUFFER_TOO_SMALL with the size needed.
ULONG PutNameList(const std::vector<std::string>& names, LPSTR buffer, ULONG* size);

// Rights as GM/T 0016 encodes them: 0xFF anyone, bit 0x10 a verified user PIN, bit 0x01 a
// verified administrator PIN, 0 never.
bool Allowed(std::uint32_t rights, const AppObj& app);

// Copies text into a fixed field, NUL-padded; a text that fills the field has no NUL, as a key
// would deliver it.
void PutText(char* field, std::size_t size, const std::string& text);

// A caller's text bounded to max bytes; false when it is null or longer.
bool TakeName(const char* text, std::size_t max, std::string& out);

}  // namespace softkey::driver
