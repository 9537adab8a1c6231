// The certificate, digests and random bytes through CryptoAPI; the key itself is read from the
// certificate's DER by the core's bounded walk, as the signature check does.
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "Module.h"
#include "platform/SubjectPublicKey.h"

namespace pj::pkcs11 {

namespace {

using Bytes = std::vector<unsigned char>;

// Fills CertificateFacts and supplies digests and random bytes on Windows. ParseCertificate works
// in two passes: CryptoAPI decodes the names, serial number and common name, then the platform
// functions find the key in the same DER bytes. Digest and RandomBytes each open a Provider for
// the length of one call, and ParseCertificate uses Digest for the key's id.
Bytes FromBlob(const CRYPT_DATA_BLOB& blob) { return Bytes(blob.pbData, blob.pbData + blob.cbData); }

// Copies the bytes, so the result does not depend on the certificate buffer the span points into.
Bytes FromSpan(const platform::DerSpan& span) { return Bytes(span.bytes, span.bytes + span.length); }

// A DER tag and length before content.
Bytes Tagged(unsigned char tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t n = content.size();
    // Below 128 the length is a single byte. From there on, a first byte of 0x80 plus the count of
    // length bytes comes before them, highest first: 65 gives 41, 200 gives 81 C8, 300 gives 82 01
    // 2C.
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        Bytes length;
        for (std::size_t v = n; v > 0; v >>= 8) length.insert(length.begin(), static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The length of -1 makes Windows count and write the terminating zero too. So a count of 1 is an
// empty text, 0 is a failure, and the last byte is cut off at the end.
std::string Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return "";
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes - 1));
    return out;
}

// 0 stands for a null or unknown name, and Digest then fails before opening a provider.
ALG_ID AlgorithmOf(const char* name) {
    const std::string n = name != nullptr ? name : "";
    if (n == "SHA1") return CALG_SHA1;
    if (n == "SHA256") return CALG_SHA_256;
    if (n == "SHA384") return CALG_SHA_384;
    if (n == "SHA512") return CALG_SHA_512;
    return 0;
}

// The system's AES provider, which has the SHA-2 digests and the generator.
class Provider {
public:
    Provider() {
        // CRYPT_VERIFYCONTEXT asks for no stored key container and CRYPT_SILENT for no dialogs. A
        // failure leaves the handle 0, which users of Get must test.
        if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) handle_ = 0;
    }
    ~Provider() {
        if (handle_ != 0) CryptReleaseContext(handle_, 0);
    }
    // A copy would release the same handle twice.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    HCRYPTPROV Get() const { return handle_; }

private:
    HCRYPTPROV handle_ = 0;
};

}  // namespace

bool ParseCertificate(const unsigned char* der, std::size_t length, CertificateFacts& facts) {
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der, static_cast<DWORD>(length));
    if (cert == nullptr) return false;
    // Points into the certificate context, so everything taken from it is copied before the
    // context is freed.
    const CERT_INFO& info = *cert->pCertInfo;
    facts.subject = FromBlob(info.Subject);
    facts.issuer = FromBlob(info.Issuer);
    // CryptoAPI keeps the INTEGER's content bytes least significant first.
    Bytes serial(info.SerialNumber.pbData, info.SerialNumber.pbData + info.SerialNumber.cbData);
    // Turned round to DER's order and given its INTEGER tag: stored bytes 39 30 become 02 02 30
    // 39.
    facts.serialNumber = Tagged(0x02, Bytes(serial.rbegin(), serial.rend()));
    BYTE* encoded = nullptr;
    DWORD encodedLength = 0;
    // With the ALLOC flag CryptoAPI allocates the buffer, which LocalFree must release.
    if (CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &info.SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG,
                            nullptr, &encoded, &encodedLength)) {
        facts.spki.assign(encoded, encoded + encodedLength);
        LocalFree(encoded);
    }
    wchar_t commonName[256] = {};
    // The count includes the terminating zero, so 1 means there is no common name and the label
    // stays as it was.
    if (CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), commonName, 256) > 1) {
        facts.label = Utf8(commonName);
    }
    CertFreeCertificateContext(cert);

    platform::SubjectPublicKey key;
    // A key that cannot be found is no failure: the names and serial number are already filled in.
    if (!platform::FindSubjectPublicKey(der, length, &key)) {
        facts.kind = KeyKind::Other;
        return true;
    }
    Digest("SHA1", FromSpan(key.key), facts.id);
    switch (platform::KindOf(key)) {
        case platform::PublicKeyKind::Rsa: {
            platform::RsaPublicNumbers numbers;
            // An empty modulus is refused here because its first byte is read below.
            if (!platform::ReadRsaPublicKey(key.key, &numbers) || numbers.modulus.length == 0) {
                facts.kind = KeyKind::Other;
                break;
            }
            facts.kind = KeyKind::Rsa;
            facts.modulus = FromSpan(numbers.modulus);
            facts.exponent = FromSpan(numbers.exponent);
            CK_ULONG bits = static_cast<CK_ULONG>(facts.modulus.size()) * 8;
            // Takes one bit off for each leading zero bit of the top byte: 256 bytes starting with
            // 0x80 give 2048, starting with 0x01 give 2041.
            for (unsigned char top = facts.modulus[0]; (top & 0x80) == 0 && bits > 0; top = static_cast<unsigned char>(top << 1)) --bits;
            facts.bits = bits;
            break;
        }
        case platform::PublicKeyKind::Sm2:
            if (!platform::IsSm2Point(key.key)) {
                facts.kind = KeyKind::Other;
                break;
            }
            facts.kind = KeyKind::Sm2;
            facts.bits = 256;
            // PKCS #11 gives the point inside a DER OCTET STRING: 65 bytes become 04 41 and then
            // the point.
            facts.ecPoint = Tagged(0x04, FromSpan(key.key));
            break;
        default:
            facts.kind = KeyKind::Other;
            break;
    }
    return true;
}

bool Digest(const char* name, const std::vector<unsigned char>& data, std::vector<unsigned char>& digest) {
    const ALG_ID algorithm = AlgorithmOf(name);
    if (algorithm == 0) return false;
    Provider provider;
    if (provider.Get() == 0) return false;
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider.Get(), algorithm, 0, 0, &hash)) return false;
    // An empty vector's data() may be null, so CryptHashData gets a real address with a length of
    // 0, and this byte is never hashed.
    static const BYTE kNothing = 0;
    bool done = CryptHashData(hash, data.empty() ? &kNothing : data.data(), static_cast<DWORD>(data.size()), 0) != FALSE;
    // 64 bytes hold SHA-512, the longest digest AlgorithmOf offers; the call sets length to the
    // real size.
    BYTE out[64] = {};
    DWORD length = sizeof(out);
    done = done && CryptGetHashParam(hash, HP_HASHVAL, out, &length, 0) != FALSE;
    // Destroyed on success and failure alike, and before the provider it belongs to is released at
    // the return.
    CryptDestroyHash(hash);
    if (done) digest.assign(out, out + length);
    return done;
}

bool RandomBytes(unsigned char* out, std::size_t length) {
    Provider provider;
    // CryptGenRandom takes a 32-bit count, so a longer request is refused rather than cut short by
    // the cast.
    if (provider.Get() == 0 || length > 0xFFFFFFFFu) return false;
    return CryptGenRandom(provider.Get(), static_cast<DWORD>(length), out) != FALSE;
}

}  // namespace pj::pkcs11
