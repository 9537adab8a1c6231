#include "skf/NameList.h"

#include <cstring>

namespace pj::skf {

void NameList::Adopt(std::vector<char> buffer, std::size_t used) {
    if (used > buffer.size()) used = buffer.size();
    bytes_ = std::move(buffer);
    names_.clear();
    // One walk to count the names, so that the list is allocated once, and one to take them.
    auto walk = [this, used](auto take) {
        std::size_t at = 0;
        while (at < used && bytes_[at] != '\0') {
            std::size_t end = at;
            while (end < used && bytes_[end] != '\0') ++end;
            take(at, end - at);
            at = end + 1;
        }
    };
    std::size_t count = 0;
    walk([&count](std::size_t, std::size_t) { ++count; });
    names_.reserve(count);
    walk([this](std::size_t at, std::size_t length) { names_.emplace_back(bytes_.data() + at, length); });
}

NameList NameList::Except(const std::string& name) const {
    NameList rest;
    for (const std::string& listed : names_) {
        if (listed != name) rest.names_.push_back(listed);
    }
    return rest;
}

}  // namespace pj::skf
