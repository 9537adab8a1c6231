// A name list as an SKF driver returns it: names one after another, each NUL-terminated, ended
// by an empty name. The driver is not trusted: a walk never passes the length it reported nor the
// buffer we allocated, and the buffer always ends in NULs of our own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "skf/SkfTypes.h"

namespace pj::skf {

class NameList {
public:
    // Larger lists than this are refused as absurd.
    static constexpr ULONG kMaxListSize = 1u << 20;

    NameList() = default;

    // Runs the two-call convention: fill(nullptr, &size) for the length, then fill(buffer, &size)
    // into a zeroed buffer of that length. Returns the first non-zero driver result, or 1 for an
    // absurd length; on failure the list is left empty.
    // afterSize runs between the two calls (for the callers' progress traces).
    template <typename Fill, typename AfterSize>
    ULONG Enumerate(Fill fill, AfterSize afterSize) {
        bytes_.clear();
        names_.clear();
        ULONG size = 0;
        ULONG result = fill(nullptr, &size);
        if (result != SAR_OK) return result;
        if (size > kMaxListSize) return 1;
        afterSize();
        std::vector<char> buffer(static_cast<std::size_t>(size) + 2, '\0');
        ULONG filled = size;
        result = fill(buffer.data(), &filled);
        if (result != SAR_OK) return result;
        Adopt(std::move(buffer), filled < size ? filled : size);
        return SAR_OK;
    }
    template <typename Fill>
    ULONG Enumerate(Fill fill) {
        return Enumerate(fill, [] {});
    }

    // Takes a buffer the driver filled, of which at most used bytes count.
    void Adopt(std::vector<char> buffer, std::size_t used);

    bool Empty() const { return names_.empty(); }
    const std::vector<std::string>& Names() const { return names_; }
    // The same list without the names equal to name.
    NameList Except(const std::string& name) const;
    // The first name, or the empty text.
    std::string First() const { return names_.empty() ? std::string() : names_.front(); }

private:
    std::vector<char> bytes_;
    std::vector<std::string> names_;
};

}  // namespace pj::skf
