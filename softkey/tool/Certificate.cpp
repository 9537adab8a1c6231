#include "tool/Certificate.h"

#include <cctype>
#include <ctime>
#include <vector>

#include "crypto/Hash.h"
#include "tool/Der.h"

namespace softkey::cert {

namespace {

using namespace softkey::der;

constexpr char kOidRsaEncryption[] = "1.2.840.113549.1.1.1";
constexpr char kOidSha256WithRsa[] = "1.2.840.113549.1.1.11";
constexpr char kOidEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kOidSm2Curve[] = "1.2.156.10197.1.301";
constexpr char kOidSm3WithSm2[] = "1.2.156.10197.1.501";

struct Attribute {
    const char* key;
    const char* oid;
    Bytes (*encode)(const std::string&);
    bool (*fits)(const std::string&);  // what the string type can hold
    const char* type;
};

const Attribute kAttributes[] = {
    {"CN", "2.5.4.3", Utf8String, IsUtf8, "UTF-8"},
    {"C", "2.5.4.6", PrintableString, IsPrintable, "PrintableString"},
    {"L", "2.5.4.7", Utf8String, IsUtf8, "UTF-8"},
    {"ST", "2.5.4.8", Utf8String, IsUtf8, "UTF-8"},
    {"O", "2.5.4.10", Utf8String, IsUtf8, "UTF-8"},
    {"OU", "2.5.4.11", Utf8String, IsUtf8, "UTF-8"},
    {"SERIALNUMBER", "2.5.4.5", PrintableString, IsPrintable, "PrintableString"},
    {"EMAILADDRESS", "1.2.840.113549.1.9.1", Ia5String, IsIa5, "IA5String (ASCII)"},
};

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Bytes Extension(const char* oid, bool critical, const Bytes& value) {
    if (critical) return Sequence({Oid(oid), Boolean(true), OctetString(value)});
    return Sequence({Oid(oid), OctetString(value)});
}

// Key usage as a BIT STRING with the unused trailing bits counted, as DER wants.
Bytes KeyUsage(std::uint8_t bits) {
    std::uint8_t unused = 0;
    while (unused < 7 && !(bits & (1u << unused))) ++unused;
    return Tlv(0x03, {unused, bits});
}

Bytes RandomSerial() {
    Bytes serial = RandomBytes(8);
    serial[0] = static_cast<std::uint8_t>((serial[0] & 0x7F) | 0x01);
    return serial;
}

// The parts both key types share: everything of the TBSCertificate but the algorithm and key.
// Empty when the validity cannot be written as certificate times.
Bytes Tbs(const Request& r, const Bytes& name, const Bytes& signatureAlg, const Bytes& spki, const Bytes& keyBits,
          bool rsa) {
    std::int64_t from = r.notBefore ? r.notBefore : static_cast<std::int64_t>(std::time(nullptr)) - 86400;
    if (from < kFirstTime || from > kLastTime) return {};
    std::int64_t to = from + static_cast<std::int64_t>(r.days) * 86400;  // cannot wrap: from is bounded
    const Bytes notBefore = Time(from), notAfter = Time(to);
    if (notBefore.empty() || notAfter.empty()) return {};
    std::uint8_t usage;
    if (!r.encryption) usage = 0x80 | 0x40;          // digitalSignature, nonRepudiation
    else if (rsa) usage = 0x20 | 0x10;                // keyEncipherment, dataEncipherment
    else usage = 0x20 | 0x10 | 0x08;                  // ... and keyAgreement
    Bytes extensions = Sequence({
        Extension("2.5.29.19", true, Sequence({})),                              // basicConstraints: not a CA
        Extension("2.5.29.15", true, KeyUsage(usage)),                           // keyUsage
        Extension("2.5.29.14", false, OctetString(Hash(HashAlg::Sha1, keyBits))),  // subjectKeyIdentifier
    });
    return Sequence({
        Explicit(0, SmallInteger(2)),
        UnsignedInteger(RandomSerial()),
        signatureAlg,
        name,
        Sequence({notBefore, notAfter}),
        name,
        spki,
        Explicit(3, extensions),
    });
}

}  // namespace

bool EncodeName(const std::string& subject, Bytes& name, std::string& error) {
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < subject.size(); ++i) {
        if (subject[i] == '\\' && i + 1 < subject.size()) {
            cur.push_back(subject[++i]);
        } else if (subject[i] == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(subject[i]);
        }
    }
    parts.push_back(cur);
    Bytes rdns;
    for (const std::string& part : parts) {
        std::size_t eq = part.find('=');
        if (eq == std::string::npos) {
            error = "subject part without '=': " + part;
            return false;
        }
        std::string key = Upper(Trim(part.substr(0, eq)));
        std::string value = Trim(part.substr(eq + 1));
        if (key == "E") key = "EMAILADDRESS";
        const Attribute* attr = nullptr;
        for (const Attribute& a : kAttributes) {
            if (key == a.key) attr = &a;
        }
        if (!attr) {
            error = "unknown subject attribute: " + key;
            return false;
        }
        if (value.empty() || (key == "C" && value.size() != 2)) {
            error = "bad value for subject attribute " + key;
            return false;
        }
        // The value goes into the certificate as the bytes given: text in another encoding
        // (a GBK console, say) would be written as garbage under a UTF-8 label.
        if (!attr->fits(value)) {
            error = "subject attribute " + key + " is not valid " + attr->type + " text";
            return false;
        }
        Bytes rdn = Set({Sequence({Oid(attr->oid), attr->encode(value)})});
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    name = Tlv(0x30, rdns);
    return true;
}

bool SelfSignedRsa(const RsaKey& key, const Request& request, Bytes& der, std::string& error) {
    Bytes name;
    if (!EncodeName(request.subject, name, error)) return false;
    Bytes alg = Sequence({Oid(kOidSha256WithRsa), Null()});
    Bytes keyBits = Sequence({UnsignedInteger(key.n), UnsignedInteger(key.e)});
    Bytes spki = Sequence({Sequence({Oid(kOidRsaEncryption), Null()}), BitString(keyBits)});
    Bytes tbs = Tbs(request, name, alg, spki, keyBits, true);
    if (tbs.empty()) {
        error = "the validity does not fit certificate times (years 0000 to 9999)";
        return false;
    }
    Bytes signature;
    if (!RsaSignSha256(key, Hash(HashAlg::Sha256, tbs), signature)) {
        error = "RSA signing of the certificate failed";
        return false;
    }
    der = Sequence({tbs, alg, BitString(signature)});
    return true;
}

bool SelfSignedSm2(const Sm2Key& key, const Request& request, Bytes& der, std::string& error) {
    Bytes name;
    if (!EncodeName(request.subject, name, error)) return false;
    Bytes alg = Sequence({Oid(kOidSm3WithSm2)});
    Bytes point{0x04};
    point.insert(point.end(), key.x.begin(), key.x.end());
    point.insert(point.end(), key.y.begin(), key.y.end());
    Bytes spki = Sequence({Sequence({Oid(kOidEcPublicKey), Oid(kOidSm2Curve)}), BitString(point)});
    Bytes tbs = Tbs(request, name, alg, spki, point, false);
    if (tbs.empty()) {
        error = "the validity does not fit certificate times (years 0000 to 9999)";
        return false;
    }
    Bytes e = Sm2MessageDigest(key.x, key.y, reinterpret_cast<const std::uint8_t*>(kSm2DefaultId), kSm2DefaultIdSize,
                               tbs.data(), tbs.size());
    Bytes r, s;
    if (e.empty() || !Sm2SignDigest(key, e.data(), e.size(), r, s)) {
        error = "SM2 signing of the certificate failed";
        return false;
    }
    der = Sequence({tbs, alg, BitString(Sequence({UnsignedInteger(r), UnsignedInteger(s)}))});
    return true;
}

}  // namespace softkey::cert
