#include "driver/HandleTable.h"

#include <cstdio>
#include <vector>

namespace softkey::driver {

HandleTable& HandleTable::Get() {
    static HandleTable* table = new HandleTable();
    return *table;
}

void HandleTable::Close(Object* obj) {
    if (!obj || !live_.count(obj)) return;
    std::vector<Object*> children;
    for (const auto& [addr, child] : live_) {
        if (child->parent == obj) children.push_back(child.get());
    }
    for (Object* child : children) Close(child);
    live_.erase(obj);
}

std::string HandleTable::Describe(const void* handle) const {
    if (!handle) return "null";
    auto it = live_.find(handle);
    if (it == live_.end()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%p(stale)", handle);
        return buf;
    }
    static const char* const prefixes[] = {"dev", "app", "con", "hash"};
    return prefixes[static_cast<int>(it->second->kind)] + std::to_string(it->second->id);
}

}  // namespace softkey::driver
