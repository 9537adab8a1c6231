// GB/T 38540 and GM/T 0031 electronic seals with OpenSSL: the structures as ASN.1 templates
// (OpenSSL encodes and decodes them, DER out, DER in), the maker's signature as OpenSSL's SM2.
#include "EsealAsn1.h"

#include "Crypto.h"
#include "EsealLayout.h"

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

namespace sealkey::eseal {

// ---- the structures -------------------------------------------------------------------------------

// SES_Header ::= SEQUENCE { ID IA5String, version INTEGER, Vid IA5String }
struct SesHeader {
    // Fields marked ASN1_SIMPLE are mandatory: SesHeader_new allocates them and a successful
    // decode fills them, so the code below follows such pointers without a null check.
    ASN1_IA5STRING* id;
    ASN1_INTEGER* version;
    ASN1_IA5STRING* vid;
};
// The order of these lines, not of the struct members, is the order of the fields in the encoding.
ASN1_SEQUENCE(SesHeader) = {
    ASN1_SIMPLE(SesHeader, id, ASN1_IA5STRING),
    ASN1_SIMPLE(SesHeader, version, ASN1_INTEGER),
    ASN1_SIMPLE(SesHeader, vid, ASN1_IA5STRING),
} ASN1_SEQUENCE_END(SesHeader)
IMPLEMENT_ASN1_FUNCTIONS(SesHeader)

// ExtData ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE, extnValue
// OCTET STRING }: never written here, but a seal from elsewhere may carry them.
struct SesExtData {
    ASN1_OBJECT* extnId;
    // An int held in place, not a pointer: an absent flag decodes as -1 and an explicit FALSE as
    // 0, so the two stay distinct.
    ASN1_BOOLEAN critical;
    ASN1_OCTET_STRING* extnValue;
};
ASN1_SEQUENCE(SesExtData) = {
    ASN1_SIMPLE(SesExtData, extnId, ASN1_OBJECT),
    ASN1_OPT(SesExtData, critical, ASN1_BOOLEAN),
    ASN1_SIMPLE(SesExtData, extnValue, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(SesExtData)
IMPLEMENT_ASN1_FUNCTIONS(SesExtData)

// Version 4: SES_ESPropertyInfo ::= SEQUENCE { type INTEGER, name UTF8String, certListType
// INTEGER, certList SEQUENCE OF OCTET STRING, createDate, validStart, validEnd GeneralizedTime }
struct SesPropertyV4 {
    ASN1_INTEGER* type;
    ASN1_UTF8STRING* name;
    ASN1_INTEGER* certListType;
    // An untyped stack whose entries are ASN1_OCTET_STRING pointers; the template owns them and
    // frees them with the structure.
    OPENSSL_STACK* certList;
    ASN1_GENERALIZEDTIME* createDate;
    ASN1_GENERALIZEDTIME* validStart;
    ASN1_GENERALIZEDTIME* validEnd;
};
ASN1_SEQUENCE(SesPropertyV4) = {
    ASN1_SIMPLE(SesPropertyV4, type, ASN1_INTEGER),
    ASN1_SIMPLE(SesPropertyV4, name, ASN1_UTF8STRING),
    ASN1_SIMPLE(SesPropertyV4, certListType, ASN1_INTEGER),
    ASN1_SEQUENCE_OF(SesPropertyV4, certList, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SesPropertyV4, createDate, ASN1_GENERALIZEDTIME),
    ASN1_SIMPLE(SesPropertyV4, validStart, ASN1_GENERALIZEDTIME),
    ASN1_SIMPLE(SesPropertyV4, validEnd, ASN1_GENERALIZEDTIME),
} ASN1_SEQUENCE_END(SesPropertyV4)
IMPLEMENT_ASN1_FUNCTIONS(SesPropertyV4)

// Version 1: no list type, UTCTime dates.
struct SesPropertyV1 {
    ASN1_INTEGER* type;
    ASN1_UTF8STRING* name;
    OPENSSL_STACK* certList;
    // UTCTime has two-digit years and covers 1950 to 2049, so a date that version 4 can hold may
    // be impossible here.
    ASN1_UTCTIME* createDate;
    ASN1_UTCTIME* validStart;
    ASN1_UTCTIME* validEnd;
};
ASN1_SEQUENCE(SesPropertyV1) = {
    ASN1_SIMPLE(SesPropertyV1, type, ASN1_INTEGER),
    ASN1_SIMPLE(SesPropertyV1, name, ASN1_UTF8STRING),
    ASN1_SEQUENCE_OF(SesPropertyV1, certList, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SesPropertyV1, createDate, ASN1_UTCTIME),
    ASN1_SIMPLE(SesPropertyV1, validStart, ASN1_UTCTIME),
    ASN1_SIMPLE(SesPropertyV1, validEnd, ASN1_UTCTIME),
} ASN1_SEQUENCE_END(SesPropertyV1)
IMPLEMENT_ASN1_FUNCTIONS(SesPropertyV1)

// SES_ESPictrueInfo ::= SEQUENCE { type IA5String, data OCTET STRING, width INTEGER, height
// INTEGER } (the standard's own spelling)
struct SesPicture {
    ASN1_IA5STRING* type;
    ASN1_OCTET_STRING* data;
    ASN1_INTEGER* width;
    ASN1_INTEGER* height;
};
ASN1_SEQUENCE(SesPicture) = {
    ASN1_SIMPLE(SesPicture, type, ASN1_IA5STRING),
    ASN1_SIMPLE(SesPicture, data, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SesPicture, width, ASN1_INTEGER),
    ASN1_SIMPLE(SesPicture, height, ASN1_INTEGER),
} ASN1_SEQUENCE_END(SesPicture)
IMPLEMENT_ASN1_FUNCTIONS(SesPicture)

// SES_SealInfo ::= SEQUENCE { header, esID IA5String, property, picture, extDatas OPTIONAL }.
// The encoding read is kept (ASN1_SEQUENCE_enc), so the bytes the maker signed are checked as
// they came, not as OpenSSL would write them again.
struct SesSealInfoV4 {
    SesHeader* header;
    ASN1_IA5STRING* esId;
    SesPropertyV4* property;
    SesPicture* picture;
    OPENSSL_STACK* extDatas;
    // Filled by a decode and then returned by the encoder in place of a fresh encoding. A field
    // changed after a decode would therefore not show in the output unless enc.modified is set; a
    // newly made structure has no saved bytes and is encoded from its fields.
    ASN1_ENCODING enc;
};
ASN1_SEQUENCE_enc(SesSealInfoV4, enc, 0) = {
    ASN1_SIMPLE(SesSealInfoV4, header, SesHeader),
    ASN1_SIMPLE(SesSealInfoV4, esId, ASN1_IA5STRING),
    ASN1_SIMPLE(SesSealInfoV4, property, SesPropertyV4),
    ASN1_SIMPLE(SesSealInfoV4, picture, SesPicture),
    ASN1_SEQUENCE_OF_OPT(SesSealInfoV4, extDatas, SesExtData),
} ASN1_SEQUENCE_END_enc(SesSealInfoV4, SesSealInfoV4)
IMPLEMENT_ASN1_FUNCTIONS(SesSealInfoV4)

struct SesSealInfoV1 {
    SesHeader* header;
    ASN1_IA5STRING* esId;
    SesPropertyV1* property;
    SesPicture* picture;
    OPENSSL_STACK* extDatas;
    ASN1_ENCODING enc;
};
ASN1_SEQUENCE_enc(SesSealInfoV1, enc, 0) = {
    ASN1_SIMPLE(SesSealInfoV1, header, SesHeader),
    ASN1_SIMPLE(SesSealInfoV1, esId, ASN1_IA5STRING),
    ASN1_SIMPLE(SesSealInfoV1, property, SesPropertyV1),
    ASN1_SIMPLE(SesSealInfoV1, picture, SesPicture),
    ASN1_SEQUENCE_OF_OPT(SesSealInfoV1, extDatas, SesExtData),
} ASN1_SEQUENCE_END_enc(SesSealInfoV1, SesSealInfoV1)
IMPLEMENT_ASN1_FUNCTIONS(SesSealInfoV1)

// Version 4: SESeal ::= SEQUENCE { eSealInfo, cert OCTET STRING, signAlgID OBJECT IDENTIFIER,
// signedValue BIT STRING }, the signature over the DER of eSealInfo.
struct SesSealV4 {
    SesSealInfoV4* sealInfo;
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* signAlgorithm;
    // Holds the DER of the signature as whole bytes; SetWholeBytes writes it and ReadSeal rejects
    // any other bit count by clearing the signature.
    ASN1_BIT_STRING* signedValue;
};
ASN1_SEQUENCE(SesSealV4) = {
    ASN1_SIMPLE(SesSealV4, sealInfo, SesSealInfoV4),
    ASN1_SIMPLE(SesSealV4, cert, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SesSealV4, signAlgorithm, ASN1_OBJECT),
    ASN1_SIMPLE(SesSealV4, signedValue, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SesSealV4)
IMPLEMENT_ASN1_FUNCTIONS(SesSealV4)

// Version 1: SES_SignInfo ::= SEQUENCE { cert OCTET STRING, signatureAlgorithm OBJECT
// IDENTIFIER, signData BIT STRING }; SESeal ::= SEQUENCE { esealInfo, signInfo }.
struct SesSignInfoV1 {
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* signAlgorithm;
    ASN1_BIT_STRING* signData;
};
ASN1_SEQUENCE(SesSignInfoV1) = {
    ASN1_SIMPLE(SesSignInfoV1, cert, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SesSignInfoV1, signAlgorithm, ASN1_OBJECT),
    ASN1_SIMPLE(SesSignInfoV1, signData, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SesSignInfoV1)
IMPLEMENT_ASN1_FUNCTIONS(SesSignInfoV1)

struct SesSealV1 {
    SesSealInfoV1* sealInfo;
    SesSignInfoV1* signInfo;
};
ASN1_SEQUENCE(SesSealV1) = {
    ASN1_SIMPLE(SesSealV1, sealInfo, SesSealInfoV1),
    ASN1_SIMPLE(SesSealV1, signInfo, SesSignInfoV1),
} ASN1_SEQUENCE_END(SesSealV1)
IMPLEMENT_ASN1_FUNCTIONS(SesSealV1)

// What a version 1 maker signs: SEQUENCE { SES_SealInfo, cert, signatureAlgorithm }.
struct SesSignedPartV1 {
    // In WriteSeal and ReadSeal these three pointers are borrowed from a seal, so a part built
    // that way must not be passed to SesSignedPartV1_free.
    SesSealInfoV1* sealInfo;
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* signAlgorithm;
};
ASN1_SEQUENCE(SesSignedPartV1) = {
    ASN1_SIMPLE(SesSignedPartV1, sealInfo, SesSealInfoV1),
    ASN1_SIMPLE(SesSignedPartV1, cert, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SesSignedPartV1, signAlgorithm, ASN1_OBJECT),
} ASN1_SEQUENCE_END(SesSignedPartV1)
IMPLEMENT_ASN1_FUNCTIONS(SesSignedPartV1)

namespace {

// One deleter for each OpenSSL type held here, chosen by overload. Freeing a seal frees the whole
// tree under it, so inner structures reached through a seal must not get an Owned of their own.
struct Freer {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(SesSealV4* p) const { SesSealV4_free(p); }
    void operator()(SesSealV1* p) const { SesSealV1_free(p); }
    void operator()(SesSealInfoV4* p) const { SesSealInfoV4_free(p); }
    void operator()(SesSealInfoV1* p) const { SesSealInfoV1_free(p); }
    void operator()(SesSignedPartV1* p) const { SesSignedPartV1_free(p); }
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// Strict DER: d2i_X509 moves p past what it read, and leftover bytes refuse the certificate. A
// 500-byte certificate with one byte appended stops p at 500 while the end is 501, so the result
// is null.
Owned<X509> ParseCertificate(const ByteVector& der) {
    const unsigned char* p = der.data();
    Owned<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert && p != der.data() + der.size()) cert.reset();
    return cert;
}

bool IsSm2(EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "SM2"); }

// An EC key on the SM2 curve that OpenSSL did not type as SM2 (some PEM forms): SM2 signatures
// need the SM2 type, so such a key is read again from its DER under that name.
bool IsEcOnSm2Curve(EVP_PKEY* key) {
    // A key already typed SM2 is not an "EC" key to OpenSSL and gives false here, which is why
    // callers test IsSm2 as well.
    if (key == nullptr || !EVP_PKEY_is_a(key, "EC")) return false;
    char group[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof(group), &length) == 1 &&
           std::strcmp(group, "SM2") == 0;
}

Owned<EVP_PKEY> ReadPrivateKey(const ByteVector& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    // With no callback, a non-null last argument serves as the passphrase, so an encrypted key
    // makes OpenSSL fail or succeed at once and not prompt on the terminal.
    return Owned<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
}

// A certificate file as PEM or DER.
Owned<X509> ReadCertificateFile(const ByteVector& bytes) {
    Owned<BIO> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio) {
        // PEM goes first because text around the block is tolerated; from a chain the first
        // certificate is taken and the rest ignored. The DER attempt starts again from the
        // original bytes, so it does not matter how far the BIO was read.
        Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (cert) return cert;
    }
    return ParseCertificate(bytes);
}

// Given a null pointer, i2d_X509 allocates the buffer itself, so it is copied and released with
// OPENSSL_free. An empty result means failure.
ByteVector Der(X509* cert) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    if (length <= 0 || der == nullptr) return {};
    ByteVector out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// Runs one of the i2d functions and leaves out untouched when it fails. For a seal info that came
// from a decode, the result is the saved encoding.
template <typename T, typename Encoder>
bool Encode(T* value, Encoder encode, ByteVector& out) {
    unsigned char* der = nullptr;
    const int length = encode(value, &der);
    if (length <= 0 || der == nullptr) return false;
    out.assign(der, der + length);
    OPENSSL_free(der);
    return true;
}

// Copies the text by its length, so an empty string is accepted and an embedded zero byte does not
// cut it short. The string type stays the one the template gave the field.
bool SetText(ASN1_STRING* field, const std::string& text) {
    return ASN1_STRING_set(field, text.data(), static_cast<int>(text.size())) == 1;
}

bool SetBytes(ASN1_STRING* field, const ByteVector& bytes) {
    return ASN1_STRING_set(field, bytes.data(), static_cast<int>(bytes.size())) == 1;
}

// A BIT STRING of whole bytes: OpenSSL otherwise drops trailing zero bytes and counts unused bits.
bool SetWholeBytes(ASN1_BIT_STRING* field, const ByteVector& bytes) {
    if (ASN1_BIT_STRING_set(field, const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
        return false;
    }
    // The low three flag bits hold the number of unused bits, and ASN1_STRING_FLAG_BITS_LEFT makes
    // the encoder use that number. Without it, a signature ending in 0x40 would be written with 6
    // unused bits, and one ending in 0x00 would lose that byte.
    field->flags &= ~0x07L;
    field->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    return true;
}

// Writes the same header ID that ReadCommon demands. Like the other fillers it stops at the first
// failure and may leave the structure half filled; WriteSeal then discards all of it.
bool FillHeader(SesHeader* header, const SealContent& content) {
    return SetText(header->id, kSealHeaderId) && ASN1_INTEGER_set(header->version, content.version) == 1 &&
           SetText(header->vid, content.vid);
}

bool FillPicture(SesPicture* picture, const SealContent& content) {
    return SetText(picture->type, content.pictureType) && SetBytes(picture->data, content.picture) &&
           ASN1_INTEGER_set(picture->width, content.widthMm) == 1 &&
           ASN1_INTEGER_set(picture->height, content.heightMm) == 1;
}

// An empty vector gives an empty SEQUENCE OF, which is still encoded because the field is
// mandatory.
bool FillCertList(OPENSSL_STACK*& list, const std::vector<ByteVector>& certs) {
    if (list == nullptr) list = OPENSSL_sk_new_null();
    if (list == nullptr) return false;
    for (const ByteVector& cert : certs) {
        ASN1_OCTET_STRING* entry = ASN1_OCTET_STRING_new();
        // The push comes last: until it succeeds the list does not own the entry, so each failure
        // in this chain must free it here. Freeing null is allowed.
        if (entry == nullptr || !SetBytes(entry, cert) || OPENSSL_sk_push(list, entry) <= 0) {
            ASN1_OCTET_STRING_free(entry);
            return false;
        }
    }
    return true;
}

template <typename Time>
bool SetTime(Time*& field, Seconds seconds, bool utc) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    // Catches a time_t narrower than Seconds, where the cast would wrap to another date.
    if (static_cast<Seconds>(when) != seconds) return false;
    // The ASN.1 time types are all the same OpenSSL struct, so the casts change no data. An
    // existing field is reused, and on failure it remains owned by its structure.
    Time* set = utc ? reinterpret_cast<Time*>(ASN1_UTCTIME_set(reinterpret_cast<ASN1_UTCTIME*>(field), when))
                    : reinterpret_cast<Time*>(ASN1_GENERALIZEDTIME_set(reinterpret_cast<ASN1_GENERALIZEDTIME*>(field), when));
    if (set == nullptr) return false;
    field = set;
    return true;
}

template <typename Property>
bool FillDates(Property* property, const SealContent& content, bool utc, std::string& reason) {
    // The one filler that sets its own reason, because the range depends on the type. A validEnd
    // in 2050 is refused with utc true but is writable as GeneralizedTime.
    if (!SetTime(property->createDate, content.createDate, utc) || !SetTime(property->validStart, content.validStart, utc) ||
        !SetTime(property->validEnd, content.validEnd, utc)) {
        reason = reasons::DateNotWritable(utc);
        return false;
    }
    return true;
}

bool ReadInteger(const ASN1_INTEGER* value, long& out) {
    std::int64_t wide = 0;
    // Fails on null and on values beyond 64 bits.
    if (value == nullptr || ASN1_INTEGER_get_int64(&wide, value) != 1) return false;
    out = static_cast<long>(wide);
    // Where long has 32 bits, 3000000000 fits wide but not out and is refused. The value in out
    // has already been overwritten then and must not be used.
    return static_cast<std::int64_t>(out) == wide;
}

// Takes the length from the ASN.1 value, so embedded zero bytes stay in the string and take part
// in comparisons.
std::string Text(const ASN1_STRING* value) {
    if (value == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

// A copy, so the content outlives the decoded structure it came from.
ByteVector Bytes(const ASN1_STRING* value) {
    if (value == nullptr) return {};
    const unsigned char* data = ASN1_STRING_get0_data(value);
    return ByteVector(data, data + ASN1_STRING_length(value));
}

bool ReadTime(const ASN1_TIME* value, Seconds& out) {
    std::tm parts{};
    // The null test matters: given null, ASN1_TIME_to_tm would deliver the current time and report
    // success. It reads UTCTime and GeneralizedTime alike, so both versions share this function.
    if (value == nullptr || ASN1_TIME_to_tm(value, &parts) != 1) return false;
    // The parts are in UTC, so mktime would shift them by the local zone. 2025-01-01 00:00:00 UTC
    // gives 1735689600; mktime at UTC+8 would give 1735660800.
    out = timegm(&parts);
    return true;
}

std::string OidText(const ASN1_OBJECT* object) {
    char text[128] = {};
    // The final 1 asks for the dotted number even when OpenSSL knows a name, which lets
    // CheckSignature compare the text with kSm2WithSm3Oid.
    if (object == nullptr || OBJ_obj2txt(text, sizeof(text), object, 1) <= 0) return {};
    return text;
}

// Keeps the order of the list; a null list reads as empty. The result is true in every case, so
// ReadCommon does not test it.
bool ReadCertList(const OPENSSL_STACK* list, std::vector<ByteVector>& out) {
    out.clear();
    for (int i = 0; list != nullptr && i < OPENSSL_sk_num(list); ++i) {
        out.push_back(Bytes(static_cast<const ASN1_STRING*>(OPENSSL_sk_value(list, i))));
    }
    return true;
}

// Serves both versions because their structures use the same member names. The list type and the
// match between version and layout differ, so ReadSeal handles those. After a refusal content may
// be partly filled.
template <typename SealInfo>
bool ReadCommon(const SealInfo* info, SealContent& content, std::string& reason) {
    // Tested first, so a structure of the right shape with a foreign header is refused for that
    // and not for one of its values.
    if (Text(info->header->id) != kSealHeaderId) {
        reason = reasons::kHeaderIdNotEs;
        return false;
    }
    if (!ReadInteger(info->header->version, content.version) || !ReadInteger(info->property->type, content.type) ||
        !ReadInteger(info->picture->width, content.widthMm) || !ReadInteger(info->picture->height, content.heightMm)) {
        reason = reasons::kIntegerOutOfRange;
        return false;
    }
    content.vid = Text(info->header->vid);
    content.esId = Text(info->esId);
    content.name = Text(info->property->name);
    content.pictureType = Text(info->picture->type);
    content.picture = Bytes(info->picture->data);
    ReadCertList(info->property->certList, content.certList);
    if (!ReadTime(info->property->createDate, content.createDate) ||
        !ReadTime(info->property->validStart, content.validStart) ||
        !ReadTime(info->property->validEnd, content.validEnd)) {
        reason = reasons::kDateNotValid;
        return false;
    }
    return true;
}

// A digest context for SM2 with SM3 under key, its key context holding the standard user ID
// (which the digest context uses but does not own); false when OpenSSL cannot make them.
bool Sm2Contexts(EVP_PKEY* key, Owned<EVP_MD_CTX>& md, Owned<EVP_PKEY_CTX>& ctx) {
    md.reset(EVP_MD_CTX_new());
    ctx.reset(EVP_PKEY_CTX_new(key, nullptr));
    // SM2 hashes the user ID together with the public key ahead of the data, so signing and
    // verifying must use the same ID or no signature matches.
    if (!md || !ctx ||
        EVP_PKEY_CTX_set1_id(ctx.get(), reinterpret_cast<const unsigned char*>(kSm2UserId), kSm2UserIdLength) != 1) {
        return false;
    }
    // Must precede the digest init calls: they then use this key context, and would otherwise make
    // one of their own that lacks the ID.
    EVP_MD_CTX_set_pkey_ctx(md.get(), ctx.get());
    return true;
}

// The maker's SM2 signature (DER r, s) over data, with SM3 and the standard user ID.
bool SignSm2(EVP_PKEY* key, const ByteVector& data, ByteVector& signature) {
    Owned<EVP_MD_CTX> md;
    Owned<EVP_PKEY_CTX> ctx;
    if (!Sm2Contexts(key, md, ctx)) return false;
    std::size_t length = 0;
    // Without a buffer EVP_DigestSign reports just the largest possible length and takes in no
    // data, so the real call below can use the same context.
    bool ok = EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key) == 1 &&
              EVP_DigestSign(md.get(), nullptr, &length, data.data(), data.size()) == 1;
    if (ok) {
        signature.assign(length, 0);
        ok = EVP_DigestSign(md.get(), signature.data(), &length, data.data(), data.size()) == 1;
        // The DER length varies with the leading bits of r and s: room for 72 bytes may be
        // reported while a signature without padding bytes needs 70. The unused tail must go, or
        // it would become part of the signature.
        signature.resize(length);
    }
    // ctx is declared after md and so destroyed first; detaching it keeps md from holding a
    // pointer to a freed context.
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    return ok;
}

bool VerifySm2(EVP_PKEY* key, const ByteVector& data, const ByteVector& signature) {
    Owned<EVP_MD_CTX> md;
    Owned<EVP_PKEY_CTX> ctx;
    if (!Sm2Contexts(key, md, ctx)) return false;
    // OpenSSL answers 0 for a mismatch and may answer a negative number for a malformed signature,
    // so success is compared with 1. Callers see both cases as false.
    const bool ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key) == 1 &&
                    EVP_DigestVerify(md.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    return ok;
}

// The maker's key as an SM2 key (see IsEcOnSm2Curve); null when it is none.
Owned<EVP_PKEY> MakerKey(const ByteVector& keyPem) {
    Owned<EVP_PKEY> key = ReadPrivateKey(keyPem);
    // A readable key of another kind, such as RSA, is returned as it is, so CheckMaker can tell it
    // from a key that could not be read.
    if (!key || IsSm2(key.get()) || !IsEcOnSm2Curve(key.get())) return key;
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key.get(), &der);
    if (length <= 0) return key;
    const unsigned char* p = der;
    Owned<EVP_PKEY> typed(d2i_PrivateKey_ex(EVP_PKEY_SM2, nullptr, &p, length, nullptr, nullptr));
    // The buffer holds the private key, so it is wiped before it is freed.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    // If the second read fails, the EC key goes back and CheckMaker refuses it as not SM2.
    return typed ? std::move(typed) : std::move(key);
}

// The 1 accepts a dotted number and no names. The caller owns the object until it releases it into
// a seal.
Owned<ASN1_OBJECT> Sm2WithSm3() { return Owned<ASN1_OBJECT>(OBJ_txt2obj(kSm2WithSm3Oid, 1)); }

}  // namespace

// OpenSSL is linked in, so there is nothing to look for at run time and the string stays
// untouched.
bool Available(std::string&) { return true; }

// Goes from the key to the certificate to their match, so the reason names the first thing that is
// wrong. certDer is assigned after all these checks and is meant to be passed on to WriteSeal.
Outcome CheckMaker(const ByteVector& keyPem, const ByteVector& certFile, ByteVector& certDer, std::string& reason) {
    Owned<EVP_PKEY> key = MakerKey(keyPem);
    if (!key) {
        reason = reasons::kMakerKeyUnreadable;
        return Outcome::Refused;
    }
    if (!IsSm2(key.get())) {
        reason = reasons::MakerKeyNotSm2(EVP_PKEY_is_a(key.get(), "RSA"));
        return Outcome::Refused;
    }
    Owned<X509> cert = ReadCertificateFile(certFile);
    if (!cert) {
        reason = reasons::kMakerCertUnreadable;
        return Outcome::Refused;
    }
    // Borrowed from cert, so it is not freed and lives no longer than cert.
    EVP_PKEY* certKey = X509_get0_pubkey(cert.get());
    // The EC form is accepted because the key is just compared here.
    if (!IsSm2(certKey) && !IsEcOnSm2Curve(certKey)) {
        reason = reasons::kMakerCertNotSm2;
        return Outcome::Refused;
    }
    // The parameters are the same curve's either way; compare the public points.
    if (EVP_PKEY_eq(certKey, key.get()) != 1 && X509_check_private_key(cert.get(), key.get()) != 1) {
        reason = reasons::kMakerKeyMismatch;
        return Outcome::Refused;
    }
    // Whether the file was PEM or DER, the seal carries DER, the one form ParseCertificate
    // accepts.
    certDer = Der(cert.get());
    if (certDer.empty()) {
        reason = reasons::kMakerCertNoDer;
        return Outcome::Refused;
    }
    return Outcome::Ok;
}

Outcome WriteSeal(const SealContent& content, const ByteVector& keyPem, const ByteVector& certDer, ByteVector& seal,
                  std::string& reason) {
    // Runs before anything is built, so the layout rules are settled before the structures are
    // filled.
    if (!CheckWritable(content, reason)) return Outcome::Refused;
    Owned<EVP_PKEY> key = MakerKey(keyPem);
    Owned<X509> cert = ParseCertificate(certDer);
    Owned<ASN1_OBJECT> algorithm = Sm2WithSm3();
    if (!key || !cert || !algorithm) {
        reason = reasons::kMakerUnreadableAgain;
        return Outcome::Refused;
    }
    // Each version other than 4 that CheckWritable lets through is written in the version 1
    // layout, and ReadSeal divides them the same way.
    const bool v4 = content.version == 4;
    ByteVector signedBytes;
    ByteVector signature;
    const char* failed = reasons::kCannotEncode;
    if (v4) {
        Owned<SesSealV4> out(SesSealV4_new());
        // The comma sets the reason first and then yields Refused as the return value; the
        // failures below use the same form.
        if (!out) return reason = failed, Outcome::Refused;
        // A view into out, which frees it on each early return.
        SesSealInfoV4* info = out->sealInfo;
        if (!FillHeader(info->header, content) || !SetText(info->esId, content.esId) ||
            ASN1_INTEGER_set(info->property->type, content.type) != 1 || !SetText(info->property->name, content.name) ||
            ASN1_INTEGER_set(info->property->certListType, content.certListType) != 1 ||
            !FillCertList(info->property->certList, content.certList) || !FillPicture(info->picture, content)) {
            return reason = failed, Outcome::Refused;
        }
        if (!FillDates(info->property, content, false, reason)) return Outcome::Refused;
        // Encoded when all info fields are final. The signature covers this part alone in version
        // 4, so the certificate and algorithm can follow afterwards; a later change to info would
        // make the signature fail.
        if (!Encode(info, i2d_SesSealInfoV4, signedBytes) || !SignSm2(key.get(), signedBytes, signature)) {
            return reason = reasons::kCannotEncodeOrSign, Outcome::Refused;
        }
        if (!SetBytes(out->cert, certDer) || !SetWholeBytes(out->signedValue, signature)) {
            return reason = failed, Outcome::Refused;
        }
        // SesSealV4_new has already put an object here. It is freed before the replacement, and
        // release() hands over ownership so that the OID is not freed twice.
        ASN1_OBJECT_free(out->signAlgorithm);
        out->signAlgorithm = algorithm.release();
        if (!Encode(out.get(), i2d_SesSealV4, seal)) return reason = failed, Outcome::Refused;
    } else {
        Owned<SesSealV1> out(SesSealV1_new());
        if (!out) return reason = failed, Outcome::Refused;
        SesSealInfoV1* info = out->sealInfo;
        if (!FillHeader(info->header, content) || !SetText(info->esId, content.esId) ||
            ASN1_INTEGER_set(info->property->type, content.type) != 1 || !SetText(info->property->name, content.name) ||
            !FillCertList(info->property->certList, content.certList) || !FillPicture(info->picture, content)) {
            return reason = failed, Outcome::Refused;
        }
        if (!FillDates(info->property, content, true, reason)) return Outcome::Refused;
        SesSignInfoV1* sign = out->signInfo;
        // Unlike in version 4, the algorithm and certificate are part of what is signed, so both
        // must be in place before the signature is made.
        ASN1_OBJECT_free(sign->signAlgorithm);
        sign->signAlgorithm = algorithm.release();
        if (!SetBytes(sign->cert, certDer)) return reason = failed, Outcome::Refused;
        // The signed part borrows the seal's own fields.
        SesSignedPartV1 part{info, sign->cert, sign->signAlgorithm};
        if (!Encode(&part, i2d_SesSignedPartV1, signedBytes) || !SignSm2(key.get(), signedBytes, signature)) {
            return reason = reasons::kCannotEncodeOrSign, Outcome::Refused;
        }
        // The signature goes in last, as it is not part of the signed bytes.
        if (!SetWholeBytes(sign->signData, signature) || !Encode(out.get(), i2d_SesSealV1, seal)) {
            return reason = failed, Outcome::Refused;
        }
    }
    // What leaves here verifies with the certificate it carries.
    if (!VerifySm2(X509_get0_pubkey(cert.get()), signedBytes, signature)) {
        reason = reasons::kOwnSignatureFails;
        return Outcome::Refused;
    }
    return Outcome::Ok;
}

// Tries version 4, then version 1. No input fits both: the second element of the outer SEQUENCE is
// an OCTET STRING in one and a SEQUENCE in the other. Ok means the seal could be read; the
// signature is left to CheckSignature. After a refusal seal may be partly filled.
Outcome ReadSeal(const ByteVector& der, SignedSeal& seal, std::string& reason) {
    seal = SignedSeal{};
    const unsigned char* const end = der.data() + der.size();
    {
        const unsigned char* p = der.data();
        Owned<SesSealV4> v4(d2i_SesSealV4(nullptr, &p, static_cast<long>(der.size())));
        // Bytes after the seal make p stop short of end; the input then goes on to the version 1
        // attempt, which demands the same.
        if (v4 && p == end) {
            if (!ReadCommon(v4->sealInfo, seal.content, reason)) return Outcome::Refused;
            if (!ReadInteger(v4->sealInfo->property->certListType, seal.content.certListType)) {
                reason = reasons::kCertListTypeOutOfRange;
                return Outcome::Refused;
            }
            // The layout and the version number must agree: a version 4 structure that claims
            // version 1 is refused.
            if (seal.content.version != 4) {
                reason = reasons::VersionNotLayout(seal.content.version, 4);
                return Outcome::Refused;
            }
            // Returns the encoding saved by the decode, so the signature is checked over the bytes
            // as they arrived.
            if (!Encode(v4->sealInfo, i2d_SesSealInfoV4, seal.signedBytes)) {
                reason = reasons::kInfoNotEncodable;
                return Outcome::Refused;
            }
            seal.makerCert = Bytes(v4->cert);
            seal.signAlgorithm = OidText(v4->signAlgorithm);
            seal.signature = Bytes(v4->signedValue);
            // After a decode these bits give the count of unused bits. A count of 3, for instance,
            // cannot be a DER signature, so it is cleared; reading still succeeds and
            // CheckSignature reports a mismatch.
            if ((v4->signedValue->flags & 0x07) != 0) seal.signature.clear();
            return Outcome::Ok;
        }
    }
    // A fresh pointer, since the first attempt moved its own.
    const unsigned char* p = der.data();
    Owned<SesSealV1> v1(d2i_SesSealV1(nullptr, &p, static_cast<long>(der.size())));
    if (!v1 || p != end) {
        reason = reasons::kNotASeal;
        return Outcome::Refused;
    }
    if (!ReadCommon(v1->sealInfo, seal.content, reason)) return Outcome::Refused;
    // This layout takes every version number but 4, the counterpart of the test in WriteSeal.
    if (seal.content.version == 4) {
        reason = reasons::VersionNotLayout(seal.content.version, 1);
        return Outcome::Refused;
    }
    // Version 1 has no such field, so it is reported as 0.
    seal.content.certListType = 0;
    SesSignedPartV1 part{v1->sealInfo, v1->signInfo->cert, v1->signInfo->signAlgorithm};
    // The outer SEQUENCE, certificate and algorithm are encoded anew, while the seal info inside
    // comes from its saved bytes. part owns nothing; v1 frees the fields.
    if (!Encode(&part, i2d_SesSignedPartV1, seal.signedBytes)) {
        reason = reasons::kSignedPartNotEncodable;
        return Outcome::Refused;
    }
    seal.makerCert = Bytes(v1->signInfo->cert);
    seal.signAlgorithm = OidText(v1->signInfo->signAlgorithm);
    seal.signature = Bytes(v1->signInfo->signData);
    if ((v1->signInfo->signData->flags & 0x07) != 0) seal.signature.clear();
    return Outcome::Ok;
}

// Works on what ReadSeal filled in and sets detail on success too. Ok says that the seal matches
// the certificate it carries; the certificate's dates and issuer play no part.
Outcome CheckSignature(const SignedSeal& seal, std::string& detail) {
    if (seal.signAlgorithm != kSm2WithSm3Oid) {
        detail = reasons::AlgorithmNotSm2(seal.signAlgorithm);
        return Outcome::Refused;
    }
    Owned<X509> cert = ParseCertificate(seal.makerCert);
    if (!cert) {
        detail = reasons::kSealCertUnreadable;
        return Outcome::Refused;
    }
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (!IsSm2(key)) {
        detail = reasons::kSealCertNotSm2;
        return Outcome::Refused;
    }
    // An empty signature is either absent or one ReadSeal cleared, and counts as a mismatch
    // without asking OpenSSL.
    if (seal.signature.empty() || !VerifySm2(key, seal.signedBytes, seal.signature)) {
        detail = reasons::kSignatureMismatch;
        return Outcome::Refused;
    }
    detail = reasons::kSignatureValid;
    return Outcome::Ok;
}

// An unreadable certificate gives an empty string, the same as a failure to print.
std::string CertificateSubject(const ByteVector& der) {
    Owned<X509> cert = ParseCertificate(der);
    if (!cert) return {};
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // Two parts of the RFC 2253 form are switched off: escaping of high bytes, so UTF-8 names stay
    // readable where 0xE5 would print as \E5, and the reversal, so the parts keep the
    // certificate's order.
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert.get()), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_DN_REV);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO and has no terminating zero, so it is copied by length before bio
    // is freed.
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace sealkey::eseal
