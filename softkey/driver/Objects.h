// The objects behind SKF handles, kept in the driver's table of live handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/HandleTable.h"
#include "crypto/Hash.h"

namespace softkey::driver {

struct DeviceObj : control::HandleObject {
    DeviceObj(std::string r, std::string n, std::uint64_t i, unsigned long long e)
        : HandleObject("dev", nullptr), root(std::move(r)), name(std::move(n)), insertion(i), storeEpoch(e) {}
    const std::string root;  // the store the device was connected from
    const std::string name;
    const std::uint64_t insertion;  // the device's insertion count then
    const unsigned long long storeEpoch;  // and the copy's store epoch (Control::StoreEpoch)
};

// Login state lives with the application handle, as on a real key: closing the application or
// disconnecting the device forgets it.
struct AppObj : control::HandleObject {
    AppObj(DeviceObj* d, std::string n) : HandleObject("app", d), dev(d), name(std::move(n)) {}
    DeviceObj* const dev;
    const std::string name;
    bool userLoggedIn = false;
    bool adminLoggedIn = false;
};

struct ContainerObj : control::HandleObject {
    ContainerObj(AppObj* a, std::string n) : HandleObject("con", a), app(a), name(std::move(n)) {}
    AppObj* const app;
    const std::string name;
};

struct HashObj : control::HandleObject {
    HashObj(DeviceObj* d, Digest dg) : HandleObject("hash", d), dev(d), digest(std::move(dg)) {}
    DeviceObj* const dev;
    Digest digest;
};

inline control::HandleTable& Handles() { return control::HandleTable::Get(); }

// The live object of that kind behind a handle, else null (SAR_INVALIDHANDLEERR for the caller).
inline DeviceObj* FindDevice(const void* h) { return Handles().Find<DeviceObj>(h); }
inline AppObj* FindApp(const void* h) { return Handles().Find<AppObj>(h); }
inline ContainerObj* FindContainer(const void* h) { return Handles().Find<ContainerObj>(h); }
inline HashObj* FindHash(const void* h) { return Handles().Find<HashObj>(h); }

}  // namespace softkey::driver
