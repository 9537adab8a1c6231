#include "tool/KeyFiles.h"

#include <cstring>

#include "crypto/Rsa.h"
#include "crypto/Sm2.h"
#include "tool/Der.h"

namespace softkey::keyfiles {

namespace {

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kSequence = 0x30;

const char kRsaOid[] = "1.2.840.113549.1.1.1";
const char kEcOid[] = "1.2.840.10045.2.1";
const char kSm2CurveOid[] = "1.2.156.10197.1.301";

bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// One TLV inside its parent's content.
struct Item {
    std::uint8_t tag = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Walks the TLVs of one content: definite lengths only, each within what is left.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    explicit Reader(const Item& item) : Reader(item.data, item.size) {}

    bool AtEnd() const { return at_ == end_; }

    bool Next(Item& out) {
        const std::size_t left = static_cast<std::size_t>(end_ - at_);
        if (left < 2) return false;
        const std::uint8_t tag = at_[0];
        if ((tag & 0x1F) == 0x1F) return false;  // long tags: none of ours
        std::size_t length = at_[1];
        std::size_t header = 2;
        if (length & 0x80) {
            const std::size_t digits = length & 0x7F;
            if (digits == 0 || digits > 4 || left < 2 + digits) return false;
            length = 0;
            for (std::size_t i = 0; i < digits; ++i) length = (length << 8) | at_[2 + i];
            header += digits;
        }
        if (length > left - header) return false;
        out.tag = tag;
        out.data = at_ + header;
        out.size = length;
        at_ += header + length;
        return true;
    }

    bool Expect(std::uint8_t tag, Item& out) { return Next(out) && out.tag == tag; }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

bool IsOid(const Item& item, const char* dotted) {
    const Bytes full = der::Oid(dotted);
    return item.tag == kOid && full.size() >= 2 && item.size == full.size() - 2 &&
           std::memcmp(item.data, full.data() + 2, item.size) == 0;
}

// A non-negative INTEGER's value, leading zeros dropped (zero is one zero byte).
bool Unsigned(const Item& item, Bytes& out) {
    if (item.tag != kInteger || item.size == 0 || (item.data[0] & 0x80)) return false;
    std::size_t start = 0;
    while (start + 1 < item.size && item.data[start] == 0) ++start;
    out.assign(item.data + start, item.data + item.size);
    return true;
}

bool SmallValue(const Item& item, unsigned& out) {
    Bytes value;
    if (!Unsigned(item, value) || value.size() > 1) return false;
    out = value[0];
    return true;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool Base64(const std::string& text, Bytes& out, std::string& error) {
    out.clear();
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padding > 0) return Fail(error, "the PEM block holds text that is not base64");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 1 || padding > 2 || (count != 0 && static_cast<std::size_t>(4 - count) != padding) ||
        (count == 0 && padding != 0)) {
        return Fail(error, "the PEM block's base64 is cut short");
    }
    if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return true;
}

// The whole of der is one SEQUENCE; its content.
bool WholeSequence(const Bytes& der, Item& out) {
    Reader top(der.data(), der.size());
    return top.Expect(kSequence, out) && top.AtEnd();
}

// RSAPrivateKey: version 0, n, e, d, p, q, dp, dq, qinv. The store keeps libgcrypt's form, in
// which u is p^-1 mod q: PKCS#1's p and q change places, and its qinv is that u.
bool ReadRsa(const Item& sequence, store::KeyPair& key, std::string& error) {
    Reader in(sequence);
    Item item;
    unsigned version = 0;
    if (!in.Expect(kInteger, item) || !SmallValue(item, version) || version != 0) {
        return Fail(error, "the RSA key is not a two-prime PKCS#1 key (version 0)");
    }
    Bytes parts[8];
    for (Bytes& part : parts) {
        if (!in.Next(item) || !Unsigned(item, part)) {
            for (Bytes& p : parts) Wipe(p);
            return Fail(error, "the RSA key's numbers are damaged");
        }
    }
    RsaKey& rsa = key.rsa;
    rsa.n = parts[0];
    rsa.e = parts[1];
    rsa.d = parts[2];
    rsa.p = parts[4];
    rsa.q = parts[3];
    rsa.u = parts[7];
    for (Bytes& p : parts) Wipe(p);
    key.type = store::KeyType::Rsa;
    const unsigned bits = rsa.Bits();
    if (bits != 1024 && bits != 2048) {
        key.Wipe();
        return Fail(error, "the RSA key has " + std::to_string(bits) + " bits; a soft key holds 1024 or 2048");
    }
    // One signature made and checked: the parts must make one key.
    const std::uint8_t probe[20] = {0x5A, 0x01, 0x02, 0x03};
    Bytes signature;
    if (!RsaSignRaw(rsa, probe, sizeof(probe), signature) ||
        !RsaVerifyRaw(rsa.n, rsa.e, probe, sizeof(probe), signature.data(), signature.size())) {
        key.Wipe();
        return Fail(error, "the RSA key's parts do not make one working key");
    }
    return true;
}

// The point 04 || x || y of a BIT STRING's content (first byte: unused bits, 0).
bool ReadPoint(const Item& bits, Bytes& x, Bytes& y) {
    if (bits.tag != kBitString || bits.size != 2 + 2 * kSm2FieldBytes || bits.data[0] != 0 || bits.data[1] != 0x04) {
        return false;
    }
    x.assign(bits.data + 2, bits.data + 2 + kSm2FieldBytes);
    y.assign(bits.data + 2 + kSm2FieldBytes, bits.data + 2 + 2 * kSm2FieldBytes);
    return true;
}

// ECPrivateKey: version 1, d, [0] the curve, [1] the public point. curveKnown: the curve came
// with the algorithm (PKCS#8).
bool ReadSm2(const Item& sequence, bool curveKnown, const Bytes* certificate, store::KeyPair& key,
             std::string& error) {
    Reader in(sequence);
    Item item;
    unsigned version = 0;
    if (!in.Expect(kInteger, item) || !SmallValue(item, version) || version != 1) {
        return Fail(error, "the EC key is not an ECPrivateKey (version 1)");
    }
    Item secret;
    if (!in.Expect(kOctetString, secret) || secret.size == 0 || secret.size > kSm2FieldBytes + 1) {
        return Fail(error, "the EC key's private value is damaged");
    }
    Bytes d(secret.data, secret.data + secret.size);
    bool haveCurve = curveKnown;
    bool havePoint = false;
    Bytes x, y;
    while (!in.AtEnd()) {
        if (!in.Next(item)) {
            Wipe(d);
            return Fail(error, "the EC key is damaged");
        }
        Reader inner(item);
        Item value;
        if (item.tag == 0xA0 && inner.Next(value)) {
            if (!IsOid(value, kSm2CurveOid)) {
                Wipe(d);
                return Fail(error, "the EC key is not on the SM2 curve (sm2p256v1); a soft key holds SM2 or RSA keys");
            }
            haveCurve = true;
        } else if (item.tag == 0xA1 && inner.Next(value)) {
            if (!ReadPoint(value, x, y)) {
                Wipe(d);
                return Fail(error, "the EC key's public point is not an uncompressed SM2 point");
            }
            havePoint = true;
        }
    }
    if (!haveCurve) {
        Wipe(d);
        return Fail(error, "the EC key does not say its curve");
    }
    if (!havePoint && certificate != nullptr) {
        store::PublicKey pub;
        std::string ignored;
        if (CertificatePublicKey(*certificate, pub, ignored) && pub.type == store::KeyType::Sm2) {
            x = pub.x;
            y = pub.y;
            havePoint = true;
        }
    }
    if (!havePoint) {
        Wipe(d);
        return Fail(error, "the EC key holds no public point; give its certificate with --cert");
    }
    Sm2Key& sm2 = key.sm2;
    const bool fits = FitBigEndian(d, kSm2FieldBytes, sm2.d);
    Wipe(d);
    if (!fits) return Fail(error, "the EC key's private value is longer than the curve's");
    sm2.x = x;
    sm2.y = y;
    key.type = store::KeyType::Sm2;
    const std::uint8_t e[kSm2FieldBytes] = {0xA5, 0x01};
    Bytes r, s;
    if (!Sm2SignDigest(sm2, e, sizeof(e), r, s) || !Sm2VerifyDigest(sm2.x, sm2.y, e, sizeof(e), r, s)) {
        key.Wipe();
        return Fail(error, "the SM2 key's private value and public point are not one key pair");
    }
    return true;
}

// PrivateKeyInfo: version, the algorithm, the key in an OCTET STRING.
bool ReadPkcs8(const Item& sequence, const Bytes* certificate, store::KeyPair& key, std::string& error) {
    Reader in(sequence);
    Item item, algorithm, keyBytes;
    unsigned version = 0;
    if (!in.Expect(kInteger, item) || !SmallValue(item, version) || version > 1 || !in.Expect(kSequence, algorithm) ||
        !in.Expect(kOctetString, keyBytes)) {
        return Fail(error, "the PKCS#8 key is damaged");
    }
    Reader alg(algorithm);
    Item oid, params;
    if (!alg.Expect(kOid, oid)) return Fail(error, "the PKCS#8 key names no algorithm");
    const bool haveParams = alg.Next(params);
    Reader inner(keyBytes.data, keyBytes.size);
    Item keySequence;
    if (!inner.Expect(kSequence, keySequence) || !inner.AtEnd()) return Fail(error, "the PKCS#8 key's key is damaged");
    if (IsOid(oid, kRsaOid)) return ReadRsa(keySequence, key, error);
    const bool sm2 = IsOid(oid, kSm2CurveOid) || (IsOid(oid, kEcOid) && haveParams && IsOid(params, kSm2CurveOid));
    if (sm2) return ReadSm2(keySequence, true, certificate, key, error);
    if (IsOid(oid, kEcOid)) return Fail(error, "the EC key is not on the SM2 curve (sm2p256v1); a soft key holds SM2 or RSA keys");
    return Fail(error, "the key is neither RSA nor SM2");
}

}  // namespace

bool PemOrDer(const Bytes& file, std::initializer_list<const char*> labels, Bytes& der, std::string& error) {
    const std::string text(file.begin(), file.end());
    const std::size_t begin = text.find("-----BEGIN ");
    if (begin == std::string::npos) {
        der = file;
        return true;
    }
    const std::size_t labelStart = begin + 11;
    const std::size_t labelEnd = text.find("-----", labelStart);
    if (labelEnd == std::string::npos) return Fail(error, "the PEM block's first line is cut short");
    const std::string label = text.substr(labelStart, labelEnd - labelStart);
    bool wanted = false;
    for (const char* one : labels) wanted = wanted || label == one;
    if (label == "ENCRYPTED PRIVATE KEY") {
        return Fail(error, "the key file is encrypted; write it unencrypted first (openssl pkey -in F -out G)");
    }
    if (!wanted) return Fail(error, "the PEM block holds a " + label + ", not what is asked for here");
    const std::string endLine = "-----END " + label + "-----";
    const std::size_t bodyStart = labelEnd + 5;
    const std::size_t end = text.find(endLine, bodyStart);
    if (end == std::string::npos) return Fail(error, "the PEM block has no end line");
    std::string body = text.substr(bodyStart, end - bodyStart);
    if (body.find(':') != std::string::npos) {
        return Fail(error, "the PEM block has headers (an encrypted key?); write it unencrypted first (openssl pkey)");
    }
    const bool ok = Base64(body, der, error);
    Wipe(body);
    return ok;
}

bool ReadPrivateKey(const Bytes& file, const Bytes* certificate, store::KeyPair& key, std::string& error) {
    key = store::KeyPair{};
    Bytes der;
    if (!PemOrDer(file, {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY", "SM2 PRIVATE KEY"}, der, error)) return false;
    struct Wiper {
        Bytes& bytes;
        ~Wiper() { Wipe(bytes); }
    } wiper{der};
    Item sequence;
    if (!WholeSequence(der, sequence)) return Fail(error, "the key file is not one DER SEQUENCE (PEM or DER)");
    Reader in(sequence);
    Item version, second;
    if (!in.Expect(kInteger, version) || !in.Next(second)) return Fail(error, "the key file is not a private key");
    if (second.tag == kInteger) return ReadRsa(sequence, key, error);
    if (second.tag == kOctetString) return ReadSm2(sequence, false, certificate, key, error);
    if (second.tag == kSequence) return ReadPkcs8(sequence, certificate, key, error);
    return Fail(error, "the key file is not a private key");
}

bool ReadCertificate(const Bytes& file, Bytes& der, std::string& error) {
    if (!PemOrDer(file, {"CERTIFICATE"}, der, error)) return false;
    Item sequence;
    if (!WholeSequence(der, sequence)) return Fail(error, "the certificate file is not one DER SEQUENCE (PEM or DER)");
    return true;
}

bool CertificatePublicKey(const Bytes& der, store::PublicKey& key, std::string& error) {
    Item certificate, tbs, item;
    if (!WholeSequence(der, certificate)) return Fail(error, "the certificate is not one DER SEQUENCE");
    Reader outer(certificate);
    if (!outer.Expect(kSequence, tbs)) return Fail(error, "the certificate has no signed part");
    Reader in(tbs);
    if (!in.Next(item)) return Fail(error, "the certificate is damaged");
    if (item.tag == 0xA0 && !in.Next(item)) return Fail(error, "the certificate is damaged");  // version
    // item: the serial number; then the signature algorithm, issuer, validity, subject.
    for (int skip = 0; skip < 4; ++skip) {
        if (!in.Expect(kSequence, item)) return Fail(error, "the certificate is damaged");
    }
    Item spki, algorithm, bits, oid, params;
    if (!in.Expect(kSequence, spki)) return Fail(error, "the certificate has no public key");
    Reader keyInfo(spki);
    if (!keyInfo.Expect(kSequence, algorithm) || !keyInfo.Expect(kBitString, bits)) {
        return Fail(error, "the certificate's public key is damaged");
    }
    Reader alg(algorithm);
    if (!alg.Expect(kOid, oid)) return Fail(error, "the certificate's public key names no algorithm");
    const bool haveParams = alg.Next(params);
    if (IsOid(oid, kRsaOid)) {
        if (bits.size < 1 || bits.data[0] != 0) return Fail(error, "the certificate's RSA key is damaged");
        Reader rsaOuter(bits.data + 1, bits.size - 1);
        Item rsa, n, e;
        if (!rsaOuter.Expect(kSequence, rsa)) return Fail(error, "the certificate's RSA key is damaged");
        Reader parts(rsa);
        key.type = store::KeyType::Rsa;
        if (!parts.Next(n) || !Unsigned(n, key.n) || !parts.Next(e) || !Unsigned(e, key.e)) {
            return Fail(error, "the certificate's RSA key is damaged");
        }
        return true;
    }
    if (IsOid(oid, kEcOid) && haveParams && IsOid(params, kSm2CurveOid)) {
        key.type = store::KeyType::Sm2;
        if (!ReadPoint(bits, key.x, key.y)) return Fail(error, "the certificate's SM2 key is not an uncompressed point");
        return true;
    }
    return Fail(error, "the certificate's key is neither RSA nor SM2");
}

bool CertificateMatches(const Bytes& der, const store::KeyPair& key, std::string& error) {
    store::PublicKey pub;
    if (!CertificatePublicKey(der, pub, error)) return false;
    const bool same = pub.type == key.type &&
                      (key.type == store::KeyType::Rsa ? pub.n == key.rsa.n && pub.e == key.rsa.e
                                                       : pub.x == key.sm2.x && pub.y == key.sm2.y);
    if (!same) return Fail(error, "the certificate is not the key's: its public key is another");
    return true;
}

}  // namespace softkey::keyfiles
