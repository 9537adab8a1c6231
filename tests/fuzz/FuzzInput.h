#pragma once

// Reads what a fuzz target needs from its input, front to back; past the end it answers zeros,
// so every input drives a whole run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pj::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Left() const { return size_ - at_; }

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint16_t U16() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (static_cast<std::uint16_t>(Byte()) << 8));
    }

    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return value;
    }

    double Double() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // Up to max bytes, fewer when the input ends.
    std::vector<char> Bytes(std::size_t max) {
        const std::size_t n = max < Left() ? max : Left();
        std::vector<char> out(reinterpret_cast<const char*>(data_ + at_), reinterpret_cast<const char*>(data_ + at_ + n));
        at_ += n;
        return out;
    }

    // A length-prefixed text (one byte of length).
    std::string Text() {
        const std::vector<char> bytes = Bytes(Byte());
        return std::string(bytes.begin(), bytes.end());
    }

    std::vector<char> Rest() { return Bytes(Left()); }

    // The next n bytes (fewer when the input ends) as an input of their own; this one goes on
    // after them.
    FuzzInput Take(std::size_t n) {
        if (n > Left()) n = Left();
        FuzzInput part(data_ + at_, n);
        at_ += n;
        return part;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace pj::fuzz

// A check of the target's own: a broken promise aborts, which the fuzzer reports as a crash.
#define PJ_FUZZ_CHECK(condition)                                                              \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
