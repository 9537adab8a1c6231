// GB/T 38540 and GM/T 0031 electronic seals in the Windows build: the structures through
// CryptoAPI's generic encoder and decoder (crypt32), the maker's SM2 signature with libgcrypt
// (linked into the core already for its signature checks).
//
// A SEQUENCE is X509_SEQUENCE_OF_ANY, a list of elements already in DER; each element is
// encoded and decoded with the type CryptoAPI has for it (X509_ANY_STRING for IA5,
// X509_UNICODE_ANY_STRING for UTF-8, X509_INTEGER, X509_OCTET_STRING, X509_BITS,
// X509_OBJECT_IDENTIFIER, X509_CHOICE_OF_TIME). The dates alone are written by hand
// (EsealLayout.h: DerTime), as no CryptoAPI type writes them in the forms the seal needs.
//
// Reading holds to DER: every SEQUENCE and INTEGER read is encoded again and must give the bytes
// it came from (no trailing bytes, definite minimal lengths, no padded integers), every element
// has the tag its field asks for. What the maker signed is taken as the bytes read, never as
// encoded again.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Crypto.h"
#include "EsealAsn1.h"
#include "EsealLayout.h"
#include "platform/Platform.h"
#include "platform/gcrypt/GcryptSetup.h"
#include "platform/gcrypt/Sm2Digest.h"
#include "win32/CertificateKey.h"

namespace sealkey::eseal {

namespace gcrypt = pj::gcrypt;

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING;

// The universal tags of the fields.
enum Tag : std::uint8_t {
    kBoolean = 0x01,
    kInteger = 0x02,
    kBitString = 0x03,
    kOctetString = 0x04,
    kOid = 0x06,
    kUtf8String = 0x0C,
    kIa5String = 0x16,
    kUtcTime = 0x17,
    kGeneralizedTime = 0x18,
    kSequence = 0x30,
};
// An explicit context tag [n] of SEC1's ECPrivateKey, constructed like a SEQUENCE.
constexpr std::uint8_t kContext0 = 0xA0;

constexpr char kRsaOid[] = "1.2.840.113549.1.1.1";
constexpr char kEcPublicKeyOid[] = "1.2.840.10045.2.1";
// The SM2 curve, also the SM2 algorithm's own OID in some PKCS#8 keys.
constexpr char kSm2CurveOid[] = "1.2.156.10197.1.301";

// Wipes bytes that held the maker's private key when they go.
struct Wiped {
    ByteVector bytes;
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { SecureZeroMemory(bytes.data(), bytes.size()); }
};

// ---- encoding -------------------------------------------------------------------------------------

bool Encode(LPCSTR type, const void* value, ByteVector& out) {
    BYTE* encoded = nullptr;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(kEncoding, type, value, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &size) ||
        encoded == nullptr) {
        return false;
    }
    out.assign(encoded, encoded + size);
    // What is encoded may hold the maker's private key; no copy is left behind.
    SecureZeroMemory(encoded, size);
    LocalFree(encoded);
    return true;
}

bool Sequence(const std::vector<const ByteVector*>& elements, ByteVector& out) {
    std::vector<CRYPT_DER_BLOB> blobs;
    for (const ByteVector* element : elements) {
        blobs.push_back({static_cast<DWORD>(element->size()), const_cast<BYTE*>(element->data())});
    }
    CRYPT_SEQUENCE_OF_ANY sequence{static_cast<DWORD>(blobs.size()), blobs.empty() ? nullptr : blobs.data()};
    return Encode(X509_SEQUENCE_OF_ANY, &sequence, out);
}

bool SequenceOf(const std::vector<ByteVector>& elements, ByteVector& out) {
    std::vector<const ByteVector*> pointers;
    for (const ByteVector& element : elements) pointers.push_back(&element);
    return Sequence(pointers, out);
}

bool Ia5(const std::string& text, ByteVector& out) {
    CERT_NAME_VALUE value{CERT_RDN_IA5_STRING,
                          {static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))}};
    return Encode(X509_ANY_STRING, &value, out);
}

bool Utf8(const std::string& text, ByteVector& out) {
    // CryptoAPI takes the text as UTF-16 and writes it as UTF-8 again.
    std::wstring wide;
    if (!text.empty()) {
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                               nullptr, 0);
        if (length <= 0) return false;
        wide.assign(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], length);
    }
    // A length of 0 means a text ended by NUL, which the empty wstring is.
    CERT_NAME_VALUE value{CERT_RDN_UTF8_STRING,
                          {static_cast<DWORD>(wide.size() * sizeof(wchar_t)),
                           reinterpret_cast<BYTE*>(const_cast<wchar_t*>(wide.c_str()))}};
    return Encode(X509_UNICODE_ANY_STRING, &value, out);
}

bool Integer(long number, ByteVector& out) {
    static_assert(sizeof(long) == sizeof(int), "X509_INTEGER takes an int, and Windows' long is one");
    const int value = static_cast<int>(number);
    return Encode(X509_INTEGER, &value, out);
}

// A non-negative integer given big-endian (r and s of a signature).
bool UnsignedInteger(const ByteVector& bigEndian, ByteVector& out) {
    ByteVector littleEndian(bigEndian.rbegin(), bigEndian.rend());
    CRYPT_UINT_BLOB value{static_cast<DWORD>(littleEndian.size()), littleEndian.data()};
    return Encode(X509_MULTI_BYTE_UINT, &value, out);
}

bool Octets(const ByteVector& bytes, ByteVector& out) {
    CRYPT_DATA_BLOB value{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
    return Encode(X509_OCTET_STRING, &value, out);
}

// A BIT STRING of whole bytes, trailing zero bytes kept.
bool Bits(const ByteVector& bytes, ByteVector& out) {
    CRYPT_BIT_BLOB value{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data()), 0};
    return Encode(X509_BITS, &value, out);
}

bool Elements(const ByteVector& der, std::vector<ByteVector>& out);

bool Oid(const char* dotted, ByteVector& out) {
    // Wine's crypt32 has no encoder for X509_OBJECT_IDENTIFIER (it decodes one): an enhanced key
    // usage is a SEQUENCE OF OBJECT IDENTIFIER, so the OID is the one element of that list.
    LPSTR oids[] = {const_cast<LPSTR>(dotted)};
    CERT_ENHKEY_USAGE usage{1, oids};
    ByteVector list;
    std::vector<ByteVector> elements;
    if (!Encode(X509_ENHANCED_KEY_USAGE, &usage, list) || !Elements(list, elements) || elements.size() != 1) {
        return false;
    }
    out = elements[0];
    return true;
}

// ---- decoding -------------------------------------------------------------------------------------

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using Decoded = std::unique_ptr<T, LocalFreer>;

template <typename T>
Decoded<T> Decode(LPCSTR type, const ByteVector& der) {
    void* out = nullptr;
    DWORD size = 0;
    if (der.empty() || !CryptDecodeObjectEx(kEncoding, type, der.data(), static_cast<DWORD>(der.size()),
                                            CRYPT_DECODE_ALLOC_FLAG, nullptr, &out, &size)) {
        return nullptr;
    }
    return Decoded<T>(static_cast<T*>(out));
}

bool HasTag(const ByteVector& der, std::uint8_t tag) { return !der.empty() && der[0] == tag; }

// The elements of a SEQUENCE in DER, exactly: encoded again they give the same bytes.
bool Elements(const ByteVector& der, std::vector<ByteVector>& out) {
    out.clear();
    if (!HasTag(der, kSequence)) return false;
    Decoded<CRYPT_SEQUENCE_OF_ANY> sequence = Decode<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, der);
    if (!sequence) return false;
    for (DWORD i = 0; i < sequence->cValue; ++i) {
        const CRYPT_DER_BLOB& element = sequence->rgValue[i];
        if (element.cbData == 0) return false;
        out.emplace_back(element.pbData, element.pbData + element.cbData);
        SecureZeroMemory(element.pbData, element.cbData);
    }
    ByteVector again;
    const bool exact = SequenceOf(out, again) && again == der;
    SecureZeroMemory(again.data(), again.size());
    return exact;
}

// The elements of a SEQUENCE, each with the tag given (0: any).
bool Shaped(const ByteVector& der, const std::vector<std::uint8_t>& tags, std::vector<ByteVector>& out) {
    if (!Elements(der, out) || out.size() != tags.size()) return false;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] != 0 && !HasTag(out[i], tags[i])) return false;
    }
    return true;
}

bool Ia5Of(const ByteVector& der, std::string& out) {
    if (!HasTag(der, kIa5String)) return false;
    Decoded<CERT_NAME_VALUE> value = Decode<CERT_NAME_VALUE>(X509_ANY_STRING, der);
    if (!value || value->dwValueType != CERT_RDN_IA5_STRING) return false;
    out.assign(reinterpret_cast<const char*>(value->Value.pbData), value->Value.cbData);
    return true;
}

std::string Utf8Of(const wchar_t* text, std::size_t length) {
    // crypt32 counts the NUL it ends a decoded text with.
    if (length != 0 && text[length - 1] == L'\0') --length;
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], size, nullptr, nullptr);
    return out;
}

bool Utf8StringOf(const ByteVector& der, std::string& out) {
    if (!HasTag(der, kUtf8String)) return false;
    Decoded<CERT_NAME_VALUE> value = Decode<CERT_NAME_VALUE>(X509_UNICODE_ANY_STRING, der);
    if (!value || value->dwValueType != CERT_RDN_UTF8_STRING) return false;
    out = Utf8Of(reinterpret_cast<const wchar_t*>(value->Value.pbData), value->Value.cbData / sizeof(wchar_t));
    return true;
}

// An INTEGER; inRange false (and the element still read) when it does not fit a long.
bool IntegerOf(const ByteVector& der, long& out, bool& inRange) {
    if (!HasTag(der, kInteger)) return false;
    Decoded<CRYPT_INTEGER_BLOB> value = Decode<CRYPT_INTEGER_BLOB>(X509_MULTI_BYTE_INTEGER, der);
    // DER's minimal form only: the encoder drops redundant leading bytes.
    ByteVector again;
    if (!value || value->cbData == 0 || !Encode(X509_MULTI_BYTE_INTEGER, value.get(), again) || again != der) {
        return false;
    }
    // Two's complement, least significant byte first.
    const BYTE* bytes = value->pbData;
    const DWORD count = value->cbData;
    const bool negative = (bytes[count - 1] & 0x80) != 0;
    std::int64_t wide = negative ? -1 : 0;
    if (count > sizeof(wide)) {
        inRange = false;
        return true;
    }
    for (DWORD i = count; i-- > 0;) wide = static_cast<std::int64_t>(static_cast<std::uint64_t>(wide) << 8) | bytes[i];
    out = static_cast<long>(wide);
    inRange = static_cast<std::int64_t>(out) == wide;
    return true;
}

bool OctetsOf(const ByteVector& der, ByteVector& out) {
    if (!HasTag(der, kOctetString)) return false;
    Decoded<CRYPT_DATA_BLOB> value = Decode<CRYPT_DATA_BLOB>(X509_OCTET_STRING, der);
    if (!value) return false;
    out.assign(value->pbData, value->pbData + value->cbData);
    SecureZeroMemory(value->pbData, value->cbData);
    return true;
}

bool BitsOf(const ByteVector& der, ByteVector& out, DWORD& unusedBits) {
    if (!HasTag(der, kBitString)) return false;
    Decoded<CRYPT_BIT_BLOB> value = Decode<CRYPT_BIT_BLOB>(X509_BITS, der);
    if (!value) return false;
    out.assign(value->pbData, value->pbData + value->cbData);
    unusedBits = value->cUnusedBits;
    return true;
}

bool OidOf(const ByteVector& der, std::string& out) {
    if (!HasTag(der, kOid)) return false;
    Decoded<LPSTR> value = Decode<LPSTR>(X509_OBJECT_IDENTIFIER, der);
    if (!value || *value == nullptr) return false;
    out = *value;
    return true;
}

// A date of the tag given; valid false (and the element still taken) when it is no real time.
bool TimeOf(const ByteVector& der, std::uint8_t tag, Seconds& out, bool& valid) {
    if (!HasTag(der, tag)) return false;
    Decoded<FILETIME> value = Decode<FILETIME>(X509_CHOICE_OF_TIME, der);
    valid = value != nullptr;
    if (valid) {
        // 100 ns ticks since 1601 to seconds since 1970.
        const std::uint64_t ticks = (static_cast<std::uint64_t>(value->dwHighDateTime) << 32) | value->dwLowDateTime;
        out = (static_cast<Seconds>(ticks) - 116444736000000000LL) / 10000000LL;
    }
    return true;
}

// ---- the maker: key and certificate ---------------------------------------------------------------

// The base64 body of the first PEM block under the label, as bytes; false when there is none.
bool PemBlock(const ByteVector& text, const std::string& label, ByteVector& out) {
    const std::string begin = "-----BEGIN " + label + "-----";
    const std::string end = "-----END " + label + "-----";
    const auto at = std::search(text.begin(), text.end(), begin.begin(), begin.end());
    if (at == text.end()) return false;
    const auto from = at + static_cast<std::ptrdiff_t>(begin.size());
    const auto to = std::search(from, text.end(), end.begin(), end.end());
    if (to == text.end()) return false;
    const char* body = reinterpret_cast<const char*>(&*from);
    const DWORD length = static_cast<DWORD>(to - from);
    DWORD size = 0;
    if (!CryptStringToBinaryA(body, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr) || size == 0) {
        return false;
    }
    out.assign(size, 0);
    const bool ok = CryptStringToBinaryA(body, length, CRYPT_STRING_BASE64, out.data(), &size, nullptr, nullptr);
    out.resize(ok ? size : 0);
    return ok;
}

enum class KeyKind { Unreadable, Rsa, OtherKind, Sm2 };

// SEC1's ECPrivateKey ::= SEQUENCE { version INTEGER (1), privateKey OCTET STRING, parameters [0]
// OPTIONAL, publicKey [1] OPTIONAL }. curveKnown: the curve came from around it (PKCS#8), else
// parameters must name it.
KeyKind EcPrivateKey(const ByteVector& der, bool curveKnown, Wiped& d) {
    std::vector<ByteVector> fields;
    if (!Elements(der, fields) || fields.size() < 2) return KeyKind::Unreadable;
    long version = 0;
    bool inRange = false;
    if (!IntegerOf(fields[0], version, inRange) || !inRange || version != 1 || !OctetsOf(fields[1], d.bytes) ||
        d.bytes.empty()) {
        for (ByteVector& field : fields) SecureZeroMemory(field.data(), field.size());
        return KeyKind::Unreadable;
    }
    bool onSm2 = curveKnown;
    if (fields.size() > 2 && HasTag(fields[2], kContext0)) {
        // [0] EXPLICIT is built like a SEQUENCE of the one element it tags.
        ByteVector parameters = fields[2];
        parameters[0] = kSequence;
        std::vector<ByteVector> inner;
        std::string curve;
        onSm2 = Elements(parameters, inner) && inner.size() == 1 && OidOf(inner[0], curve) && curve == kSm2CurveOid;
    }
    for (ByteVector& field : fields) SecureZeroMemory(field.data(), field.size());
    return onSm2 ? KeyKind::Sm2 : KeyKind::OtherKind;
}

// The maker's private key from its PEM: PKCS#8 ("PRIVATE KEY", what openssl genpkey writes) or
// SEC1 ("SM2 PRIVATE KEY", "EC PRIVATE KEY"); an RSA key in either of its PEM forms is told as
// RSA.
KeyKind MakerKey(const ByteVector& pem, Wiped& d) {
    Wiped der;
    // OpenSSL labels an SM2 key's SEC1 form "SM2 PRIVATE KEY", another EC key's "EC PRIVATE KEY".
    if (PemBlock(pem, "EC PRIVATE KEY", der.bytes) || PemBlock(pem, "SM2 PRIVATE KEY", der.bytes)) {
        return EcPrivateKey(der.bytes, false, d);
    }
    if (PemBlock(pem, "RSA PRIVATE KEY", der.bytes)) {
        std::vector<ByteVector> fields;
        const bool rsa = Elements(der.bytes, fields);
        for (ByteVector& field : fields) SecureZeroMemory(field.data(), field.size());
        return rsa ? KeyKind::Rsa : KeyKind::Unreadable;
    }
    if (!PemBlock(pem, "PRIVATE KEY", der.bytes)) return KeyKind::Unreadable;
    // PrivateKeyInfo ::= SEQUENCE { version INTEGER, privateKeyAlgorithm AlgorithmIdentifier,
    // privateKey OCTET STRING, attributes [0] OPTIONAL, publicKey [1] OPTIONAL (version 1) }
    std::vector<ByteVector> fields;
    std::vector<ByteVector> algorithm;
    std::string oid;
    long version = 0;
    bool inRange = false;
    Wiped inner;
    const bool readable = Elements(der.bytes, fields) && fields.size() >= 3 && IntegerOf(fields[0], version, inRange) &&
                          inRange && (version == 0 || version == 1) && Elements(fields[1], algorithm) &&
                          !algorithm.empty() && OidOf(algorithm[0], oid) && OctetsOf(fields[2], inner.bytes);
    for (ByteVector& field : fields) SecureZeroMemory(field.data(), field.size());
    if (!readable) return KeyKind::Unreadable;
    if (oid == kRsaOid) return KeyKind::Rsa;
    std::string curve;
    if (oid == kEcPublicKeyOid) {
        if (algorithm.size() != 2 || !OidOf(algorithm[1], curve)) return KeyKind::Unreadable;
        const KeyKind kind = EcPrivateKey(inner.bytes, true, d);
        return kind == KeyKind::Unreadable ? kind : curve == kSm2CurveOid ? kind : KeyKind::OtherKind;
    }
    if (oid == kSm2CurveOid) {
        if (algorithm.size() == 2 && (!OidOf(algorithm[1], curve) || curve != kSm2CurveOid)) return KeyKind::OtherKind;
        return EcPrivateKey(inner.bytes, true, d);
    }
    return KeyKind::OtherKind;
}

// A certificate file as PEM or DER, one certificate exactly; false when it is none.
bool ReadCertificateFile(const ByteVector& file, ByteVector& der) {
    if (!PemBlock(file, "CERTIFICATE", der)) der = file;
    std::vector<ByteVector> parts;
    if (!Elements(der, parts)) return false;
    PCCERT_CONTEXT context = CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size()));
    if (context == nullptr) return false;
    CertFreeCertificateContext(context);
    return true;
}

// The certificate's SM2 public point (04 || X || Y); false when it has none.
bool Sm2Point(const ByteVector& certDer, ByteVector& point) {
    PublicKeyParts key;
    std::string ignored;
    if (!ReadPublicKey(certDer, key, ignored) || key.kind != sealkey::KeyKind::Sm2) return false;
    point.assign(1, 0x04);
    point.insert(point.end(), key.x.begin(), key.x.end());
    point.insert(point.end(), key.y.begin(), key.y.end());
    return true;
}

// The private key of libgcrypt for d, with the certificate's point beside it.
bool PrivateKey(const Wiped& d, const ByteVector& point, gcrypt::Sexp& key) {
    gcrypt::Mpi scalar;
    if (!gcrypt::Ready() || !scalar.Scan(d.bytes.data(), d.bytes.size())) return false;
    return gcry_sexp_build(key.out(), nullptr, "(private-key (ecc (curve %s) (q %b) (d %m)))", gcrypt::kSm2CurveName,
                           static_cast<int>(point.size()), point.data(), scalar.get()) == 0;
}

// libgcrypt checks that the point is d times the generator.
bool KeyOfPoint(const Wiped& d, const ByteVector& point) {
    gcrypt::Sexp key;
    return PrivateKey(d, point, key) && gcry_pk_testkey(key.get()) == 0;
}

// ---- the signature --------------------------------------------------------------------------------

bool MpiBytes(gcry_sexp_t signature, const char* name, ByteVector& out) {
    gcrypt::Sexp token(gcry_sexp_find_token(signature, name, 0));
    if (token.get() == nullptr) return false;
    gcrypt::Mpi value;
    *value.out() = gcry_sexp_nth_mpi(token.get(), 1, GCRYMPI_FMT_USG);
    std::size_t length = 0;
    if (value.get() == nullptr || gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &length, value.get()) != 0) return false;
    out.assign(length, 0);
    return gcry_mpi_print(GCRYMPI_FMT_USG, out.data(), out.size(), &length, value.get()) == 0;
}

// The maker's signature over data as DER SEQUENCE { r, s }.
bool SignSm2(const Wiped& d, const ByteVector& point, const ByteVector& data, ByteVector& signature) {
    unsigned char e[gcrypt::kSm2FieldBytes];
    gcrypt::Sexp key, hash, result;
    if (!PrivateKey(d, point, key) ||
        !gcrypt::Sm2MessageDigest(point.data(), point.size(), reinterpret_cast<const unsigned char*>(kSm2UserId),
                                  kSm2UserIdLength, data.data(), data.size(), e) ||
        gcry_sexp_build(hash.out(), nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(sizeof(e)), e) != 0 ||
        gcry_pk_sign(result.out(), hash.get(), key.get()) != 0) {
        return false;
    }
    ByteVector r, s, rDer, sDer;
    return MpiBytes(result.get(), "r", r) && MpiBytes(result.get(), "s", s) && UnsignedInteger(r, rDer) &&
           UnsignedInteger(s, sDer) && Sequence({&rDer, &sDer}, signature);
}

// DER SEQUENCE { r, s } as r || s, 32 bytes each; false unless it is exactly that in DER.
bool RawSignature(const ByteVector& der, ByteVector& raw) {
    std::vector<ByteVector> parts;
    if (!Shaped(der, {kInteger, kInteger}, parts)) return false;
    raw.clear();
    for (const ByteVector& part : parts) {
        Decoded<CRYPT_INTEGER_BLOB> value = Decode<CRYPT_INTEGER_BLOB>(X509_MULTI_BYTE_INTEGER, part);
        if (!value || value->cbData == 0 || (value->pbData[value->cbData - 1] & 0x80) != 0) return false;
        ByteVector bigEndian(value->pbData, value->pbData + value->cbData);
        std::reverse(bigEndian.begin(), bigEndian.end());
        // The minimal form only, as DER has it.
        ByteVector again;
        if (!UnsignedInteger(bigEndian, again) || again != part) return false;
        bigEndian.erase(bigEndian.begin(),
                        std::find_if(bigEndian.begin(), bigEndian.end(), [](std::uint8_t b) { return b != 0; }));
        if (bigEndian.size() > gcrypt::kSm2FieldBytes) return false;
        raw.insert(raw.end(), gcrypt::kSm2FieldBytes - bigEndian.size(), 0);
        raw.insert(raw.end(), bigEndian.begin(), bigEndian.end());
    }
    return true;
}

bool VerifySm2(const ByteVector& certDer, const ByteVector& data, const ByteVector& signature) {
    ByteVector raw;
    if (!RawSignature(signature, raw)) return false;
    pj::platform::SignatureCheck check{};
    check.algorithm = pj::platform::SignatureAlgorithm::Sm2WithSm3;
    check.certificate = certDer.data();
    check.certificateLength = certDer.size();
    check.data = data.data();
    check.dataLength = data.size();
    check.signature = raw.data();
    check.signatureLength = raw.size();
    check.userId = reinterpret_cast<const unsigned char*>(kSm2UserId);
    check.userIdLength = kSm2UserIdLength;
    return pj::platform::VerifySignature(check);
}

// ---- the seal's structures ------------------------------------------------------------------------

// SES_Header ::= SEQUENCE { ID IA5String, version INTEGER, Vid IA5String }
bool WriteHeader(const SealContent& content, ByteVector& out) {
    ByteVector id, version, vid;
    return Ia5(kSealHeaderId, id) && Integer(content.version, version) && Ia5(content.vid, vid) &&
           Sequence({&id, &version, &vid}, out);
}

// SES_ESPictrueInfo ::= SEQUENCE { type IA5String, data OCTET STRING, width INTEGER, height
// INTEGER } (the standard's own spelling)
bool WritePicture(const SealContent& content, ByteVector& out) {
    ByteVector type, data, width, height;
    return Ia5(content.pictureType, type) && Octets(content.picture, data) && Integer(content.widthMm, width) &&
           Integer(content.heightMm, height) && Sequence({&type, &data, &width, &height}, out);
}

// SES_ESPropertyInfo: { type INTEGER, name UTF8String, [certListType INTEGER (version 4)],
// certList SEQUENCE OF OCTET STRING, createDate, validStart, validEnd } with GeneralizedTime
// dates in version 4, UTCTime in version 1.
bool WriteProperty(const SealContent& content, ByteVector& out, std::string& reason) {
    const bool v4 = content.version == 4;
    ByteVector type, name, listType, list;
    std::vector<ByteVector> certs;
    for (const ByteVector& cert : content.certList) {
        certs.emplace_back();
        if (!Octets(cert, certs.back())) return reason = reasons::kCannotEncode, false;
    }
    if (!Integer(content.type, type) || !Utf8(content.name, name) || (v4 && !Integer(content.certListType, listType)) ||
        !SequenceOf(certs, list)) {
        return reason = reasons::kCannotEncode, false;
    }
    ByteVector created, start, end;
    if (!DerTime(content.createDate, !v4, created) || !DerTime(content.validStart, !v4, start) ||
        !DerTime(content.validEnd, !v4, end)) {
        return reason = reasons::DateNotWritable(!v4), false;
    }
    std::vector<const ByteVector*> fields = {&type, &name};
    if (v4) fields.push_back(&listType);
    fields.insert(fields.end(), {&list, &created, &start, &end});
    if (!Sequence(fields, out)) return reason = reasons::kCannotEncode, false;
    return true;
}

// SES_SealInfo ::= SEQUENCE { header, esID IA5String, property, picture } (no extDatas written).
bool WriteSealInfo(const SealContent& content, ByteVector& out, std::string& reason) {
    ByteVector header, esId, property, picture;
    if (!WriteProperty(content, property, reason)) return false;
    if (!WriteHeader(content, header) || !Ia5(content.esId, esId) || !WritePicture(content, picture) ||
        !Sequence({&header, &esId, &property, &picture}, out)) {
        return reason = reasons::kCannotEncode, false;
    }
    return true;
}

// A seal's fields as read, before they are judged: what did not fit is noted, not refused yet,
// so the reasons come in the order every build gives them.
struct ReadFields {
    bool integersInRange = true;
    bool listTypeInRange = true;
    bool datesValid = true;
    std::string headerId;
};

bool ReadInteger(const ByteVector& der, long& out, bool& allInRange) {
    bool inRange = false;
    if (!IntegerOf(der, out, inRange)) return false;
    allInRange = allInRange && inRange;
    return true;
}

bool ReadDate(const ByteVector& der, std::uint8_t tag, Seconds& out, bool& allValid) {
    bool valid = false;
    if (!TimeOf(der, tag, out, valid)) return false;
    allValid = allValid && valid;
    return true;
}

// ExtDatas ::= SEQUENCE OF ExtData; ExtData ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical
// BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }: read past, as nothing here uses them.
bool ReadExtensions(const ByteVector& der) {
    std::vector<ByteVector> list;
    if (!Elements(der, list)) return false;
    for (const ByteVector& extension : list) {
        std::vector<ByteVector> fields;
        std::string oid;
        ByteVector value;
        if (!Elements(extension, fields) || (fields.size() != 2 && fields.size() != 3) || !OidOf(fields[0], oid) ||
            !OctetsOf(fields.back(), value)) {
            return false;
        }
        if (fields.size() == 3 && (fields[1].size() != 3 || fields[1][0] != kBoolean || fields[1][1] != 1)) return false;
    }
    return true;
}

bool ReadSealInfo(const ByteVector& der, long layout, SealContent& content, ReadFields& read) {
    const bool v4 = layout == 4;
    std::vector<ByteVector> info;
    if (!Elements(der, info) || (info.size() != 4 && info.size() != 5)) return false;
    std::vector<ByteVector> header, property, picture;
    if (!Shaped(info[0], {kIa5String, kInteger, kIa5String}, header) || !Ia5Of(header[0], read.headerId) ||
        !ReadInteger(header[1], content.version, read.integersInRange) || !Ia5Of(header[2], content.vid) ||
        !Ia5Of(info[1], content.esId)) {
        return false;
    }
    const std::uint8_t dateTag = v4 ? kGeneralizedTime : kUtcTime;
    std::vector<std::uint8_t> propertyShape = {kInteger, kUtf8String};
    if (v4) propertyShape.push_back(kInteger);
    propertyShape.insert(propertyShape.end(), {kSequence, dateTag, dateTag, dateTag});
    if (!Shaped(info[2], propertyShape, property)) return false;
    std::size_t at = 0;
    if (!ReadInteger(property[at++], content.type, read.integersInRange) ||
        !Utf8StringOf(property[at++], content.name)) {
        return false;
    }
    content.certListType = 0;
    if (v4 && !ReadInteger(property[at++], content.certListType, read.listTypeInRange)) return false;
    std::vector<ByteVector> certs;
    if (!Elements(property[at++], certs)) return false;
    content.certList.clear();
    for (const ByteVector& cert : certs) {
        content.certList.emplace_back();
        if (!OctetsOf(cert, content.certList.back())) return false;
    }
    if (!ReadDate(property[at++], dateTag, content.createDate, read.datesValid) ||
        !ReadDate(property[at++], dateTag, content.validStart, read.datesValid) ||
        !ReadDate(property[at++], dateTag, content.validEnd, read.datesValid)) {
        return false;
    }
    if (!Shaped(info[3], {kIa5String, kOctetString, kInteger, kInteger}, picture) ||
        !Ia5Of(picture[0], content.pictureType) || !OctetsOf(picture[1], content.picture) ||
        !ReadInteger(picture[2], content.widthMm, read.integersInRange) ||
        !ReadInteger(picture[3], content.heightMm, read.integersInRange)) {
        return false;
    }
    return info.size() == 4 || ReadExtensions(info[4]);
}

// The reasons for a seal read whole, in the order every build judges them.
bool Judge(const SealContent& content, const ReadFields& read, long layout, std::string& reason) {
    if (read.headerId != kSealHeaderId) return reason = reasons::kHeaderIdNotEs, false;
    if (!read.integersInRange) return reason = reasons::kIntegerOutOfRange, false;
    if (!read.datesValid) return reason = reasons::kDateNotValid, false;
    if (layout == 4) {
        if (!read.listTypeInRange) return reason = reasons::kCertListTypeOutOfRange, false;
        if (content.version != 4) return reason = reasons::VersionNotLayout(content.version, 4), false;
    } else if (content.version == 4) {
        return reason = reasons::VersionNotLayout(content.version, 1), false;
    }
    return true;
}

// ---- names, for display ---------------------------------------------------------------------------

// The short names of the attributes a certificate's name usually holds.
const char* ShortName(const char* oid) {
    static const struct {
        const char* oid;
        const char* name;
    } kNames[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.9", "street"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "title"},
        {"2.5.4.17", "postalCode"},
        {"2.5.4.42", "GN"},
        {"2.5.4.43", "initials"},
        {"2.5.4.46", "dnQualifier"},
        {"2.5.4.97", "organizationIdentifier"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
        {"0.9.2342.19200300.100.1.1", "UID"},
        {"0.9.2342.19200300.100.1.25", "DC"},
    };
    for (const auto& entry : kNames) {
        if (std::strcmp(entry.oid, oid) == 0) return entry.name;
    }
    return oid;
}

// A value as RFC 2253 writes it: its special characters and control bytes escaped, the rest as
// UTF-8.
std::string Escaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool special = std::strchr(",+\"\\<>;", c) != nullptr && c != 0;
        const bool edge = (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
        if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += '\\';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            if (special || edge) out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

bool Available(std::string&) { return true; }

Outcome CheckMaker(const ByteVector& keyPem, const ByteVector& certFile, ByteVector& certDer, std::string& reason) {
    Wiped d;
    const KeyKind kind = MakerKey(keyPem, d);
    if (kind == KeyKind::Unreadable) return reason = reasons::kMakerKeyUnreadable, Outcome::Refused;
    if (kind != KeyKind::Sm2) return reason = reasons::MakerKeyNotSm2(kind == KeyKind::Rsa), Outcome::Refused;
    ByteVector der;
    if (!ReadCertificateFile(certFile, der)) return reason = reasons::kMakerCertUnreadable, Outcome::Refused;
    ByteVector point;
    if (!Sm2Point(der, point)) return reason = reasons::kMakerCertNotSm2, Outcome::Refused;
    if (!KeyOfPoint(d, point)) return reason = reasons::kMakerKeyMismatch, Outcome::Refused;
    certDer = der;
    return Outcome::Ok;
}

Outcome WriteSeal(const SealContent& content, const ByteVector& keyPem, const ByteVector& certDer, ByteVector& seal,
                  std::string& reason) {
    if (!CheckWritable(content, reason)) return Outcome::Refused;
    Wiped d;
    ByteVector point;
    ByteVector algorithm;
    if (MakerKey(keyPem, d) != KeyKind::Sm2 || !Sm2Point(certDer, point) || !Oid(kSm2WithSm3Oid, algorithm)) {
        return reason = reasons::kMakerUnreadableAgain, Outcome::Refused;
    }
    ByteVector info;
    if (!WriteSealInfo(content, info, reason)) return Outcome::Refused;
    ByteVector cert;
    if (!Octets(certDer, cert)) return reason = reasons::kCannotEncode, Outcome::Refused;
    const bool v4 = content.version == 4;
    // Version 4 signs the DER of SES_SealInfo; version 1 SEQUENCE { SES_SealInfo, cert,
    // signatureAlgorithm }.
    ByteVector signedBytes;
    if (v4) {
        signedBytes = info;
    } else if (!Sequence({&info, &cert, &algorithm}, signedBytes)) {
        return reason = reasons::kCannotEncodeOrSign, Outcome::Refused;
    }
    ByteVector signature;
    if (!SignSm2(d, point, signedBytes, signature)) return reason = reasons::kCannotEncodeOrSign, Outcome::Refused;
    ByteVector bits;
    if (!Bits(signature, bits)) return reason = reasons::kCannotEncode, Outcome::Refused;
    if (v4) {
        // SESeal ::= SEQUENCE { eSealInfo, cert OCTET STRING, signAlgID OBJECT IDENTIFIER,
        // signedValue BIT STRING }
        if (!Sequence({&info, &cert, &algorithm, &bits}, seal)) return reason = reasons::kCannotEncode, Outcome::Refused;
    } else {
        // SES_SignInfo ::= SEQUENCE { cert, signatureAlgorithm, signData BIT STRING };
        // SESeal ::= SEQUENCE { esealInfo, signInfo }
        ByteVector signInfo;
        if (!Sequence({&cert, &algorithm, &bits}, signInfo) || !Sequence({&info, &signInfo}, seal)) {
            return reason = reasons::kCannotEncode, Outcome::Refused;
        }
    }
    // What leaves here verifies with the certificate it carries.
    if (!VerifySm2(certDer, signedBytes, signature)) return reason = reasons::kOwnSignatureFails, Outcome::Refused;
    return Outcome::Ok;
}

Outcome ReadSeal(const ByteVector& der, SignedSeal& seal, std::string& reason) {
    seal = SignedSeal{};
    std::vector<ByteVector> top;
    std::vector<ByteVector> signInfo;
    long layout = 0;
    const ByteVector* certField = nullptr;
    const ByteVector* algorithmField = nullptr;
    const ByteVector* signatureField = nullptr;
    if (Shaped(der, {kSequence, kOctetString, kOid, kBitString}, top)) {
        layout = 4;
        certField = &top[1];
        algorithmField = &top[2];
        signatureField = &top[3];
    } else if (Shaped(der, {kSequence, kSequence}, top) &&
               Shaped(top[1], {kOctetString, kOid, kBitString}, signInfo)) {
        layout = 1;
        certField = &signInfo[0];
        algorithmField = &signInfo[1];
        signatureField = &signInfo[2];
    }
    ReadFields read;
    DWORD unusedBits = 0;
    if (layout == 0 || !ReadSealInfo(top[0], layout, seal.content, read) || !OctetsOf(*certField, seal.makerCert) ||
        !OidOf(*algorithmField, seal.signAlgorithm) || !BitsOf(*signatureField, seal.signature, unusedBits)) {
        seal = SignedSeal{};
        return reason = reasons::kNotASeal, Outcome::Refused;
    }
    if (!Judge(seal.content, read, layout, reason)) return Outcome::Refused;
    if (unusedBits != 0) seal.signature.clear();
    if (layout == 4) {
        seal.signedBytes = top[0];
    } else if (!Sequence({&top[0], certField, algorithmField}, seal.signedBytes)) {
        return reason = reasons::kSignedPartNotEncodable, Outcome::Refused;
    }
    return Outcome::Ok;
}

Outcome CheckSignature(const SignedSeal& seal, std::string& detail) {
    if (seal.signAlgorithm != kSm2WithSm3Oid) return detail = reasons::AlgorithmNotSm2(seal.signAlgorithm), Outcome::Refused;
    std::vector<ByteVector> parts;
    PCCERT_CONTEXT context =
        Elements(seal.makerCert, parts)
            ? CertCreateCertificateContext(kEncoding, seal.makerCert.data(), static_cast<DWORD>(seal.makerCert.size()))
            : nullptr;
    if (context == nullptr) return detail = reasons::kSealCertUnreadable, Outcome::Refused;
    CertFreeCertificateContext(context);
    ByteVector point;
    if (!Sm2Point(seal.makerCert, point)) return detail = reasons::kSealCertNotSm2, Outcome::Refused;
    if (seal.signature.empty() || !VerifySm2(seal.makerCert, seal.signedBytes, seal.signature)) {
        return detail = reasons::kSignatureMismatch, Outcome::Refused;
    }
    detail = reasons::kSignatureValid;
    return Outcome::Ok;
}

std::string CertificateSubject(const ByteVector& der) {
    std::vector<ByteVector> parts;
    if (!Elements(der, parts)) return {};
    PCCERT_CONTEXT context = CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size()));
    if (context == nullptr) return {};
    const CERT_NAME_BLOB& subject = context->pCertInfo->Subject;
    void* decoded = nullptr;
    DWORD size = 0;
    const BOOL ok = CryptDecodeObjectEx(kEncoding, X509_UNICODE_NAME, subject.pbData, subject.cbData,
                                        CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size);
    CertFreeCertificateContext(context);
    if (!ok || decoded == nullptr) return {};
    Decoded<CERT_NAME_INFO> name(static_cast<CERT_NAME_INFO*>(decoded));
    // In the certificate's order, RDNs apart by ',' and the values of one by '+'.
    std::string out;
    for (DWORD i = 0; i < name->cRDN; ++i) {
        const CERT_RDN& rdn = name->rgRDN[i];
        if (i != 0) out += ',';
        for (DWORD j = 0; j < rdn.cRDNAttr; ++j) {
            const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[j];
            if (j != 0) out += '+';
            out += ShortName(attribute.pszObjId);
            out += '=';
            const CERT_RDN_VALUE_BLOB& value = attribute.Value;
            if (attribute.dwValueType == CERT_RDN_ENCODED_BLOB || attribute.dwValueType == CERT_RDN_OCTET_STRING) {
                // A value of no string type: its DER in hex.
                static const char kHex[] = "0123456789abcdef";
                out += '#';
                for (DWORD k = 0; k < value.cbData; ++k) {
                    out += kHex[value.pbData[k] >> 4];
                    out += kHex[value.pbData[k] & 15];
                }
            } else {
                out += Escaped(Utf8Of(reinterpret_cast<const wchar_t*>(value.pbData), value.cbData / sizeof(wchar_t)));
            }
        }
    }
    return out;
}

}  // namespace sealkey::eseal
