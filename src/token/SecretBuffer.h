// A fixed-size text buffer for a secret (a PIN). Its bytes are wiped when it is cleared,
// overwritten or destroyed; it has no accessor that formats or prints it.
#pragma once

#include <cstddef>
#include <cstring>

namespace pj::token {

inline void WipeBytes(void* data, std::size_t length) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    while (length-- != 0) *bytes++ = 0;
}

// Room for a PIN that an operator or a session remembers: 63 characters and the NUL. A longer
// PIN is refused before a key is asked, so a remembered PIN is never a cut one.
constexpr std::size_t kRememberedPinCapacity = 64;

// True for a PIN that can be remembered whole: not null, at most 63 characters.
inline bool FitsRememberedPin(const char* pin) {
    if (pin == nullptr) return false;
    std::size_t length = 0;
    while (length < kRememberedPinCapacity && pin[length] != '\0') ++length;
    return length < kRememberedPinCapacity;
}

template <std::size_t Capacity>
class SecretText {
public:
    SecretText() { WipeBytes(text_, sizeof(text_)); }
    ~SecretText() { Clear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // Keeps a copy of text; false (and nothing kept) when it does not fit with its NUL.
    bool Assign(const char* text) {
        Clear();
        if (text == nullptr) return false;
        const std::size_t length = std::strlen(text);
        if (length >= Capacity) return false;
        std::memcpy(text_, text, length);
        return true;
    }
    void Clear() { WipeBytes(text_, sizeof(text_)); }
    bool Empty() const { return text_[0] == '\0'; }
    const char* CStr() const { return text_; }
    static constexpr std::size_t capacity() { return Capacity; }

private:
    char text_[Capacity];
};

}  // namespace pj::token
