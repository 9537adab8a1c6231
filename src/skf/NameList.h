// A name list as an SKF driver returns it: names one after another, each NUL-terminated, ended
// by an empty name. The driver is not trusted: a walk never passes the length it reported nor the
// buffer we allocated, and the buffer always ends in NULs of our own.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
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
        std::vector<char> buffer;
        std::size_t used = 0;
        const ULONG result = Fetch(fill, afterSize, buffer, used);
        if (result != SAR_OK) return result;
        Adopt(std::move(buffer), used);
        return SAR_OK;
    }
    template <typename Fill>
    ULONG Enumerate(Fill fill) {
        return Enumerate(fill, [] {});
    }

    // The same two calls for a caller that needs only the first name: *first receives it (the
    // empty text for an empty list); nothing else of the list is kept.
    template <typename Fill, typename AfterSize>
    static ULONG EnumerateFirst(Fill fill, AfterSize afterSize, std::string* first) {
        first->clear();
        std::vector<char> buffer;
        std::size_t used = 0;
        const ULONG result = Fetch(fill, afterSize, buffer, used);
        if (result != SAR_OK) return result;
        VisitNames(buffer.data(), used < buffer.size() ? used : buffer.size(), [first](std::string_view name) {
            first->assign(name.data(), name.size());
            return false;
        });
        return SAR_OK;
    }

    // Walks the names among the first used bytes of a list, in order, calling visit(name) with
    // each until it returns false. The walk ends at the first empty name or after used bytes; a
    // name cut off there is taken as far as it goes.
    template <typename Visit>
    static void VisitNames(const char* bytes, std::size_t used, Visit visit) {
        std::size_t at = 0;
        while (at < used && bytes[at] != '\0') {
            const std::size_t length = strnlen(bytes + at, used - at);
            if (!visit(std::string_view(bytes + at, length))) return;
            at += length + 1;
        }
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
    // The two calls into buffer (size reported, plus two NULs of our own); used receives how
    // many bytes count.
    template <typename Fill, typename AfterSize>
    static ULONG Fetch(Fill& fill, AfterSize& afterSize, std::vector<char>& buffer, std::size_t& used) {
        ULONG size = 0;
        ULONG result = fill(nullptr, &size);
        if (result != SAR_OK) return result;
        if (size > kMaxListSize) return 1;
        afterSize();
        buffer.assign(static_cast<std::size_t>(size) + 2, '\0');
        ULONG filled = size;
        result = fill(buffer.data(), &filled);
        if (result != SAR_OK) return result;
        used = filled < size ? filled : size;
        return SAR_OK;
    }

    std::vector<char> bytes_;
    std::vector<std::string> names_;
};

}  // namespace pj::skf
