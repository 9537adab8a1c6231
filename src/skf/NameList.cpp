#include "skf/NameList.h"

#include <cstring>

namespace pj::skf {

void NameList::Adopt(std::vector<char> buffer, std::size_t used) {
    if (used > buffer.size()) used = buffer.size();
    bytes_ = std::move(buffer);
    names_.clear();
    std::size_t at = 0;
    while (at < used && bytes_[at] != '\0') {
        std::size_t end = at;
        while (end < used && bytes_[end] != '\0') ++end;
        names_.emplace_back(bytes_.data() + at, end - at);
        at = end + 1;
    }
}

NameList NameList::Except(const std::string& name) const {
    NameList rest;
    for (const std::string& listed : names_) {
        if (listed != name) rest.names_.push_back(listed);
    }
    return rest;
}

}  // namespace pj::skf
