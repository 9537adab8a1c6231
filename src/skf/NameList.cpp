#include "skf/NameList.h"

#include <cstring>

namespace pj::skf {

void NameList::Adopt(std::vector<char> buffer, std::size_t used) {
    if (used > buffer.size()) used = buffer.size();
    bytes_ = std::move(buffer);
    names_.clear();
    // One walk to count the names, so that the list is allocated once, and one to take them.
    std::size_t count = 0;
    VisitNames(bytes_.data(), used, [&count](std::string_view) {
        ++count;
        return true;
    });
    names_.reserve(count);
    VisitNames(bytes_.data(), used, [this](std::string_view name) {
        names_.emplace_back(name);
        return true;
    });
}

NameList NameList::Except(const std::string& name) const {
    NameList rest;
    for (const std::string& listed : names_) {
        if (listed != name) rest.names_.push_back(listed);
    }
    return rest;
}

}  // namespace pj::skf
