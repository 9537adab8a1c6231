// The objects behind SKF handles. A handle is the address of a driver-owned object, but the
// driver only ever dereferences an address it finds in its table of live objects, so a stale,
// foreign or null handle is answered with SAR_INVALIDHANDLEERR instead of a crash.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "crypto/Hash.h"

namespace softkey::driver {

enum class Kind { Device, App, Container, Hash };

struct Object {
    Object(Kind k, Object* p) : kind(k), parent(p) {}
    virtual ~Object() = default;
    const Kind kind;
    Object* const parent;  // device for an application or a hash, application for a container
    unsigned id = 0;
};

struct DeviceObj : Object {
    DeviceObj(std::string r, std::string n) : Object(Kind::Device, nullptr), root(std::move(r)), name(std::move(n)) {}
    const std::string root;  // the store the device was connected from
    const std::string name;
};

// Login state lives with the application handle, as on a real key: closing the application or
// disconnecting the device forgets it.
struct AppObj : Object {
    AppObj(DeviceObj* d, std::string n) : Object(Kind::App, d), dev(d), name(std::move(n)) {}
    DeviceObj* const dev;
    const std::string name;
    bool userLoggedIn = false;
    bool adminLoggedIn = false;
};

struct ContainerObj : Object {
    ContainerObj(AppObj* a, std::string n) : Object(Kind::Container, a), app(a), name(std::move(n)) {}
    AppObj* const app;
    const std::string name;
};

struct HashObj : Object {
    HashObj(DeviceObj* d, Digest dg) : Object(Kind::Hash, d), dev(d), digest(std::move(dg)) {}
    DeviceObj* const dev;
    Digest digest;
};

// Used only under the driver lock (see Call).
class HandleTable {
public:
    static HandleTable& Get();

    template <class T>
    T* Add(std::unique_ptr<T> obj) {
        T* raw = obj.get();
        raw->id = ++lastId_;
        live_[raw] = std::move(obj);
        return raw;
    }

    template <class T>
    T* Find(void* handle, Kind kind) const {
        auto it = live_.find(handle);
        if (it == live_.end() || it->second->kind != kind) return nullptr;
        return static_cast<T*>(it->second.get());
    }
    DeviceObj* Device(void* h) const { return Find<DeviceObj>(h, Kind::Device); }
    AppObj* App(void* h) const { return Find<AppObj>(h, Kind::App); }
    ContainerObj* Container(void* h) const { return Find<ContainerObj>(h, Kind::Container); }
    HashObj* Hash(void* h) const { return Find<HashObj>(h, Kind::Hash); }

    // Closes the object and everything opened under it.
    void Close(Object* obj);

    // "dev3", "app4", "con5", "hash6" for a live handle, "null", or the raw address marked stale.
    std::string Describe(const void* handle) const;
    std::size_t OpenCount() const { return live_.size(); }

private:
    std::map<const void*, std::unique_ptr<Object>> live_;
    unsigned lastId_ = 0;
};

}  // namespace softkey::driver
