// Certificates with CryptoAPI (crypt32), which every Windows has.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>

#include "win32/CertificateKey.h"

namespace sealkey {

namespace {

// Parses a DER certificate through CryptoAPI and extracts from it the public key as raw numbers,
// the key re-encoded as a DER structure, or a readable summary. Each public function builds its
// own short-lived Certificate from the caller's bytes, asks Info for the parsed fields and gives
// up with its error when there are none. KindOf then chooses the decoding path from the key's
// algorithm. Results are copied out before the Certificate goes, because the parsed fields belong
// to its context.
constexpr char kRsaOid[] = "1.2.840.113549.1.1.1";
constexpr char kEcOid[] = "1.2.840.10045.2.1";
// The OID 1.2.156.10197.1.301 (curve sm2p256v1) as DER.
constexpr unsigned char kSm2CurveOid[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};

class Certificate {
public:
    // Construction does not report a failure: bytes that do not parse leave a null context, which
    // Info turns into an error.
    explicit Certificate(const ByteVector& der)
        : context_(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                static_cast<DWORD>(der.size()))) {}
    ~Certificate() {
        if (context_ != nullptr) CertFreeCertificateContext(context_);
    }
    // A copy would free the same context a second time.
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
    // The certificate's fields; null, with the reason in error, when the bytes are none.
    const CERT_INFO* Info(std::string& error) const {
        if (context_ == nullptr || context_->pCertInfo == nullptr) {
            error = "the certificate is not DER X.509 that CryptoAPI reads";
            return nullptr;
        }
        return context_->pCertInfo;
    }

private:
    // Owned here. The pointer Info returns leads into this context, so it must not outlive the
    // object.
    PCCERT_CONTEXT context_;
};

std::string NameText(const CERT_NAME_BLOB& name) {
    // The API takes a non-const pointer. Only the blob's header is copied; the name bytes stay
    // shared.
    CERT_NAME_BLOB copy = name;
    const DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_COMMA_FLAG;
    const DWORD size = CertNameToStrA(X509_ASN_ENCODING, &copy, flags, nullptr, 0);
    // The size counts the closing NUL, so 1 means an empty name. "CN=A" gives 5, and the resize
    // below drops the NUL to leave 4.
    if (size <= 1) return {};
    std::string text(size, '\0');
    CertNameToStrA(X509_ASN_ENCODING, &copy, flags, &text[0], size);
    text.resize(size - 1);
    return text;
}

std::string TimeText(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!FileTimeToSystemTime(&time, &parts)) return "?";
    char text[40];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

// The RSA OID settles the kind alone, but the EC OID covers many curves, so its parameters must
// also equal the SM2 curve. An EC key on another curve is Unknown.
KeyKind KindOf(const CERT_PUBLIC_KEY_INFO& key) {
    const char* oid = key.Algorithm.pszObjId;
    if (oid == nullptr) return KeyKind::Unknown;
    if (std::strcmp(oid, kRsaOid) == 0) return KeyKind::Rsa;
    const CRYPT_OBJID_BLOB& params = key.Algorithm.Parameters;
    if (std::strcmp(oid, kEcOid) == 0 && params.cbData == sizeof(kSm2CurveOid) &&
        std::memcmp(params.pbData, kSm2CurveOid, sizeof(kSm2CurveOid)) == 0) {
        return KeyKind::Sm2;
    }
    return KeyKind::Unknown;
}

// RSA_CSP_PUBLICKEYBLOB: a BLOBHEADER, an RSAPUBKEY, then the modulus little-endian.
bool RsaParts(const CERT_PUBLIC_KEY_INFO& key, PublicKeyParts& out) {
    BYTE* blob = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, key.PublicKey.pbData, key.PublicKey.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &size)) {
        return false;
    }
    bool ok = false;
    // The fixed headers must fit before bitlen is read, and the modulus length it yields is then
    // checked against the same blob.
    if (size >= sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) {
        RSAPUBKEY rsa;
        std::memcpy(&rsa, blob + sizeof(BLOBHEADER), sizeof(rsa));
        const DWORD bytes = rsa.bitlen / 8;
        if (size >= sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + bytes && bytes > 0) {
            const BYTE* modulus = blob + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
            out.modulus.assign(modulus, modulus + bytes);
            // Reverses the modulus in place to big-endian, the order PublicKeyParts holds.
            for (std::size_t i = 0; i < out.modulus.size() / 2; ++i) {
                std::swap(out.modulus[i], out.modulus[out.modulus.size() - 1 - i]);
            }
            out.exponent.clear();
            // Writes the exponent big-endian without leading zeros: 65537 (0x00010001) becomes 01
            // 00 01, the inner zero kept because a byte precedes it. An exponent of 0 leaves
            // nothing and fails.
            for (int shift = 24; shift >= 0; shift -= 8) {
                const auto b = static_cast<std::uint8_t>(rsa.pubexp >> shift);
                if (b != 0 || !out.exponent.empty()) out.exponent.push_back(b);
            }
            ok = !out.exponent.empty();
        }
    }
    LocalFree(blob);
    return ok;
}

}  // namespace

bool ReadPublicKey(const ByteVector& der, PublicKeyParts& out, std::string& error) {
    Certificate cert(der);
    const CERT_INFO* info = cert.Info(error);
    if (info == nullptr) return false;
    const CERT_PUBLIC_KEY_INFO& key = info->SubjectPublicKeyInfo;
    // Set before the key is decoded, so it can name a kind even when the call returns false.
    out.kind = KindOf(key);
    if (out.kind == KeyKind::Rsa) {
        if (!RsaParts(key, out)) {
            error = "the certificate's RSA key cannot be decoded";
            return false;
        }
        return true;
    }
    if (out.kind == KeyKind::Sm2) {
        // An uncompressed point: 04, X, Y.
        if (key.PublicKey.cbData != 65 || key.PublicKey.pbData[0] != 0x04) {
            error = "the certificate's SM2 key is not an uncompressed point";
            return false;
        }
        // Byte 0 is the 04 marker, bytes 1 to 32 are X and 33 to 64 are Y.
        out.x.assign(key.PublicKey.pbData + 1, key.PublicKey.pbData + 33);
        out.y.assign(key.PublicKey.pbData + 33, key.PublicKey.pbData + 65);
        return true;
    }
    error = "the certificate's key is neither RSA nor SM2";
    return false;
}

// Does not look at the key's kind, so keys that ReadPublicKey refuses can still be encoded here.
bool PublicKeyInfo(const ByteVector& certDer, ByteVector& spki, std::string& error) {
    Certificate cert(certDer);
    const CERT_INFO* info = cert.Info(error);
    if (info == nullptr) return false;
    CERT_PUBLIC_KEY_INFO key = info->SubjectPublicKeyInfo;
    BYTE* encoded = nullptr;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &key, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded,
                             &size) ||
        encoded == nullptr || size == 0) {
        error = "the certificate's public key cannot be encoded";
        return false;
    }
    spki.assign(encoded, encoded + size);
    LocalFree(encoded);
    return true;
}

bool SummarizeCertificate(const ByteVector& der, CertificateSummary& out, std::string& error) {
    Certificate cert(der);
    const CERT_INFO* info = cert.Info(error);
    if (info == nullptr) return false;
    out.subject = NameText(info->Subject);
    out.issuer = NameText(info->Issuer);
    out.notBefore = TimeText(info->NotBefore);
    out.notAfter = TimeText(info->NotAfter);
    out.keyKind = KindOf(info->SubjectPublicKeyInfo);
    PublicKeyParts parts;
    std::string ignored;
    // Parses the certificate again to measure the modulus: 256 bytes give 2048 bits. If that
    // fails, or the key is not RSA, keyBits keeps the caller's value and the summary still
    // succeeds.
    if (out.keyKind == KeyKind::Rsa && ReadPublicKey(der, parts, ignored)) {
        out.keyBits = static_cast<int>(parts.modulus.size() * 8);
    }
    return true;
}

}  // namespace sealkey
