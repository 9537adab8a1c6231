#include "platform/SubjectPublicKey.h"

#include <cstring>

namespace pj::platform {

namespace {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kVersionTag = 0xA0;  // [0] EXPLICIT version

// 1.2.840.113549.1.1.1, 1.2.840.10045.2.1 and 1.2.156.10197.1.301.
constexpr unsigned char kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr unsigned char kEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr unsigned char kSm2[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};

class DerReader {
public:
    DerReader(const unsigned char* bytes, std::size_t length) : at_(bytes), left_(bytes != nullptr ? length : 0) {}
    explicit DerReader(const DerSpan& span) : DerReader(span.bytes, span.length) {}

    bool AtEnd() const { return left_ == 0; }
    // The tag of the next element, or 0 at the end.
    unsigned char PeekTag() const { return left_ != 0 ? at_[0] : 0; }

    // Reads the next element, which must carry tag; its content comes back.
    bool Read(unsigned char tag, DerSpan* content) {
        if (left_ < 2 || at_[0] != tag) return false;
        std::size_t header = 2;
        std::size_t length = at_[1];
        if (length & 0x80) {
            const std::size_t count = length & 0x7F;
            // Indefinite lengths (count 0) are not DER; more than four bytes is no certificate.
            if (count == 0 || count > 4 || left_ - 2 < count) return false;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | at_[2 + i];
            header += count;
        }
        if (length > left_ - header) return false;
        content->bytes = at_ + header;
        content->length = length;
        at_ += header + length;
        left_ -= header + length;
        return true;
    }
    bool Skip(unsigned char tag) {
        DerSpan ignored;
        return Read(tag, &ignored);
    }

private:
    const unsigned char* at_;
    std::size_t left_;
};

bool Equals(const DerSpan& span, const unsigned char* bytes, std::size_t length) {
    return span.length == length && std::memcmp(span.bytes, bytes, length) == 0;
}

// A positive INTEGER without its leading zero bytes; zero itself is refused.
bool ReadPositive(DerReader& reader, DerSpan* out) {
    DerSpan value;
    if (!reader.Read(kInteger, &value) || value.length == 0 || (value.bytes[0] & 0x80) != 0) return false;
    while (value.length != 0 && value.bytes[0] == 0) {
        ++value.bytes;
        --value.length;
    }
    if (value.length == 0) return false;
    *out = value;
    return true;
}

}  // namespace

bool FindSubjectPublicKey(const unsigned char* der, std::size_t length, SubjectPublicKey* out) {
    DerReader whole(der, length);
    DerSpan certificate, tbs;
    if (!whole.Read(kSequence, &certificate) || !whole.AtEnd()) return false;
    DerReader outer(certificate);
    if (!outer.Read(kSequence, &tbs)) return false;

    DerReader fields(tbs);
    if (fields.PeekTag() == kVersionTag && !fields.Skip(kVersionTag)) return false;
    // serialNumber, signature, issuer, validity, subject.
    if (!fields.Skip(kInteger)) return false;
    for (int i = 0; i < 4; ++i) {
        if (!fields.Skip(kSequence)) return false;
    }

    DerSpan spki, algorithmId, bits;
    if (!fields.Read(kSequence, &spki)) return false;
    DerReader keyInfo(spki);
    if (!keyInfo.Read(kSequence, &algorithmId) || !keyInfo.Read(kBitString, &bits)) return false;
    // Key bits come in whole bytes.
    if (bits.length < 2 || bits.bytes[0] != 0) return false;

    DerReader algorithm(algorithmId);
    SubjectPublicKey found;
    if (!algorithm.Read(kOid, &found.algorithm) || found.algorithm.length == 0) return false;
    if (algorithm.PeekTag() == kOid && !algorithm.Read(kOid, &found.parameters)) return false;
    found.key.bytes = bits.bytes + 1;
    found.key.length = bits.length - 1;
    *out = found;
    return true;
}

PublicKeyKind KindOf(const SubjectPublicKey& key) {
    if (Equals(key.algorithm, kRsaEncryption, sizeof(kRsaEncryption))) return PublicKeyKind::Rsa;
    if (Equals(key.algorithm, kSm2, sizeof(kSm2))) return PublicKeyKind::Sm2;
    if (Equals(key.algorithm, kEcPublicKey, sizeof(kEcPublicKey)) && Equals(key.parameters, kSm2, sizeof(kSm2))) {
        return PublicKeyKind::Sm2;
    }
    return PublicKeyKind::Other;
}

bool ReadRsaPublicKey(const DerSpan& key, RsaPublicNumbers* out) {
    DerReader outer(key);
    DerSpan numbers;
    if (!outer.Read(kSequence, &numbers) || !outer.AtEnd()) return false;
    DerReader reader(numbers);
    RsaPublicNumbers found;
    if (!ReadPositive(reader, &found.modulus) || !ReadPositive(reader, &found.exponent) || !reader.AtEnd()) {
        return false;
    }
    *out = found;
    return true;
}

bool IsSm2Point(const DerSpan& key) { return key.length == kSm2PointLength && key.bytes[0] == 0x04; }

}  // namespace pj::platform
