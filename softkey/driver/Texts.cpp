#include "driver/Texts.h"

#include <cstring>

namespace softkey::driver {

void PutText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

bool TakeName(const char* text, std::size_t max, std::string& out) {
    if (!text) return false;
    std::size_t n = 0;
    while (n <= max && text[n]) ++n;
    if (n > max) return false;
    out.assign(text, n);
    return true;
}

}  // namespace softkey::driver
