#include "store/Names.h"

namespace softkey::store {

namespace {

bool Plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string EncodeName(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (Plain(c) && !(i == 0 && c == '.')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

bool DecodeName(const std::string& folder, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < folder.size(); ++i) {
        char c = folder[i];
        if (c == '%') {
            if (i + 2 >= folder.size()) return false;
            int hi = HexDigit(folder[i + 1]);
            int lo = HexDigit(folder[i + 2]);
            if (hi < 0 || lo < 0) return false;
            name.push_back(static_cast<char>(hi << 4 | lo));
            i += 2;
        } else if (Plain(static_cast<unsigned char>(c)) && !(i == 0 && c == '.')) {
            name.push_back(c);
        } else {
            return false;
        }
    }
    return !name.empty();
}

bool ValidName(const std::string& name, std::size_t max_size) {
    if (name.empty() || name.size() > max_size) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace softkey::store
