/*
 * Turns a raw r and s pair into DER by building both INTEGERs first, since the SEQUENCE header
 * needs their total length, and maps the format's name to its enum value.
 */
#include "SignatureFormat.h"

namespace sealkey {

namespace {

// Below 128 the length is one byte; above, a count byte with the high bit comes first: 200 gives
// 81 C8, 300 gives 82 01 2C.
void PutLength(std::vector<std::uint8_t>& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t rest = length; rest != 0; rest >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(rest));
    out.push_back(static_cast<std::uint8_t>(0x80 | bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// An unsigned big-endian number as a DER INTEGER.
void PutInteger(std::vector<std::uint8_t>& out, const std::uint8_t* value, std::size_t size) {
    // Stops at the last byte, so zero keeps one byte (02 01 00). The size must not be 0, which
    // RsToDer ensures.
    std::size_t start = 0;
    while (start + 1 < size && value[start] == 0) ++start;
    std::vector<std::uint8_t> content;
    if (value[start] & 0x80) content.push_back(0);
    content.insert(content.end(), value + start, value + size);
    out.push_back(0x02);
    PutLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

}  // namespace

bool ParseSignatureForm(const std::string& text, SignatureForm& out) {
    if (text == "rs") {
        out = SignatureForm::Rs;
    } else if (text == "der") {
        out = SignatureForm::Der;
    } else {
        return false;
    }
    return true;
}

// For 00 01 80 00, r becomes 02 01 01 and s becomes 02 03 00 80 00, so the result starts with 30
// 08.
bool RsToDer(const std::vector<std::uint8_t>& rs, std::vector<std::uint8_t>& der) {
    if (rs.empty() || rs.size() % 2 != 0) return false;
    const std::size_t half = rs.size() / 2;
    std::vector<std::uint8_t> body;
    PutInteger(body, rs.data(), half);
    PutInteger(body, rs.data() + half, half);
    der.clear();
    der.push_back(0x30);
    PutLength(der, body.size());
    der.insert(der.end(), body.begin(), body.end());
    return true;
}

}  // namespace sealkey
