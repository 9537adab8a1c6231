// The objects behind a soft driver's handles. A handle is the address of a driver-owned object,
// but the driver only ever dereferences an address it finds in its table of live objects, so a
// stale, foreign, null or wrong-kind handle is answered with the driver's invalid-handle error
// instead of a crash. Each driver defines its own kinds of objects on HandleObject.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace softkey::control {

struct HandleObject {
    // prefix names the kind in the call log ("dev", "app", ...); parent is the object this one
    // was opened under, closed with it.
    HandleObject(const char* p, HandleObject* up) : prefix(p), parent(up) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    const char* const prefix;
    HandleObject* const parent;
    unsigned id = 0;
};

// Used only under the driver lock (see Call).
class HandleTable {
public:
    static HandleTable& Get();
    // Frees the table and every object still in it, when the copy is unloaded (see Platform.h).
    static void Release();

    template <class T>
    T* Add(std::unique_ptr<T> obj) {
        T* raw = obj.get();
        raw->id = ++lastId_;
        live_[static_cast<const HandleObject*>(raw)] = std::move(obj);
        return raw;
    }

    // The live object behind handle when it is a T, else null.
    template <class T>
    T* Find(const void* handle) const {
        auto it = live_.find(handle);
        return it == live_.end() ? nullptr : dynamic_cast<T*>(it->second.get());
    }

    // Closes the object and everything opened under it.
    void Close(HandleObject* obj);

    // "dev3", "app4" for a live handle, "null", or the raw address marked stale.
    std::string Describe(const void* handle) const;
    std::size_t OpenCount() const { return live_.size(); }
    // The live handles of one kind (its prefix; null or empty: every kind), and those of that
    // kind the driver closed only because the handle they were opened under was closed: a
    // driver that leaves that to its callers (nothing obliges one not to) would hold them still.
    std::size_t OpenCountOf(const char* prefix) const;
    // Forgets the handles closed with their parent.
    void ForgetClosedWithParent() { closedWithParent_.clear(); }

private:
    void CloseTree(HandleObject* obj, bool byCaller);

    std::map<const void*, std::unique_ptr<HandleObject>> live_;
    std::map<std::string, std::size_t> closedWithParent_;
    unsigned lastId_ = 0;
};

}  // namespace softkey::control
