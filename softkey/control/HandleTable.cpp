#include "control/HandleTable.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace softkey::control {

namespace {
HandleTable* g_table = nullptr;
}  // namespace

HandleTable& HandleTable::Get() {
    // Not destroyed with the statics: a host may still call the driver from its own static
    // destructors. Released only when the copy itself is unloaded.
    static HandleTable* const table = (g_table = new HandleTable());
    return *table;
}

void HandleTable::Release() {
    delete g_table;
    g_table = nullptr;
}

void HandleTable::Close(HandleObject* obj) { CloseTree(obj, true); }

void HandleTable::CloseTree(HandleObject* obj, bool byCaller) {
    if (!obj || !live_.count(obj)) return;
    std::vector<HandleObject*> children;
    for (const auto& [addr, child] : live_) {
        if (child->parent == obj) children.push_back(child.get());
    }
    for (HandleObject* child : children) CloseTree(child, false);
    if (!byCaller) ++closedWithParent_[obj->prefix];
    live_.erase(obj);
}

std::size_t HandleTable::OpenCountOf(const char* prefix) const {
    const bool every = prefix == nullptr || *prefix == '\0';
    std::size_t count = 0;
    for (const auto& [addr, obj] : live_) {
        if (every || std::strcmp(obj->prefix, prefix) == 0) ++count;
    }
    for (const auto& [kind, closed] : closedWithParent_) {
        if (every || kind == prefix) count += closed;
    }
    return count;
}

std::string HandleTable::Describe(const void* handle) const {
    if (!handle) return "null";
    auto it = live_.find(handle);
    if (it == live_.end()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%p(stale)", handle);
        return buf;
    }
    return it->second->prefix + std::to_string(it->second->id);
}

}  // namespace softkey::control
