// Certificates and signature checks with OpenSSL: an independent implementation of what the
// key computes, so a signature that passes here was made the way a relying party expects.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "Crypto.h"

namespace sealkey {

namespace {

// Reads DER certificates with OpenSSL, describes them as text, and checks signatures against the
// public key inside them. Each public function parses the certificate for itself, borrows its key
// and lets KindOf classify that key, which decides what follows. The checks report through a
// Verdict and a sentence in detail: Unavailable means no check took place, Invalid that the
// signature was turned down. Certificates and contexts sit in Owned pointers, so an early return
// frees them through the matching overload here.
struct Freer {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// d2i_X509 moves the pointer it is given past what it read, so it gets the local p. Bytes it
// cannot parse give an empty pointer, which callers test before use.
Owned<X509> Parse(const ByteVector& der) {
    const unsigned char* p = der.data();
    Owned<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    return cert;
}

std::string NameText(const X509_NAME* name) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // RFC 2253 escaping, in the order the certificate holds the names, UTF-8 shown as it is.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_DN_REV);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied out before bio is freed on
    // return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// A missing or unreadable time becomes "?", so it does not stop the summary of an otherwise
// readable certificate.
std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "?";
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

KeyKind KindOf(EVP_PKEY* key) {
    if (key == nullptr) return KeyKind::Unknown;
    if (EVP_PKEY_is_a(key, "RSA")) return KeyKind::Rsa;
    if (EVP_PKEY_is_a(key, "SM2")) return KeyKind::Sm2;
    // An SM2 key can also show up as a general EC key, so the group name decides. An EC key on
    // another curve, such as P-256, ends as Unknown.
    if (EVP_PKEY_is_a(key, "EC")) {
        char group[64] = {};
        std::size_t length = 0;
        if (EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof(group), &length) == 1 &&
            std::strcmp(group, "SM2") == 0) {
            return KeyKind::Sm2;
        }
    }
    return KeyKind::Unknown;
}

// Undoes the RSA operation with the public key, strips the PKCS#1 padding and compares what was
// inside with data. No digest is set on the context, so nothing is hashed here: data has to be the
// exact padded content, including a DigestInfo header if the signer put one there.
Verdict VerifyRsa(EVP_PKEY* key, const ByteVector& data, const ByteVector& signature, std::string& detail) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
        detail = "OpenSSL cannot set up an RSA check";
        return Verdict::Unavailable;
    }
    std::size_t length = 0;
    // With a null output this call only asks for a buffer size, the largest the key can need: 256
    // bytes for a 2048-bit key.
    if (EVP_PKEY_verify_recover(ctx.get(), nullptr, &length, signature.data(), signature.size()) != 1) {
        detail = "the signature is not an RSA signature of this key";
        return Verdict::Invalid;
    }
    ByteVector recovered(length);
    if (EVP_PKEY_verify_recover(ctx.get(), recovered.data(), &length, signature.data(), signature.size()) != 1) {
        detail = "the signature does not open with the certificate's public key";
        return Verdict::Invalid;
    }
    // The second call set length to the bytes really recovered. With a 2048-bit key and 36 bytes
    // of content the buffer shrinks from 256 to 36; without this the unused tail would make the
    // comparison fail.
    recovered.resize(length);
    if (recovered != data) {
        detail = "the signature opens with the public key but holds other data";
        return Verdict::Invalid;
    }
    detail = "RSA PKCS#1 v1.5 over the data as given, checked with the certificate's public key";
    return Verdict::Valid;
}

// Rebuilds the fixed-width r and s as the DER signature OpenSSL expects, then verifies. Unlike in
// VerifyRsa, data is the message itself, and SM3 is applied here.
Verdict VerifySm2(EVP_PKEY* key, const ByteVector& data, const ByteVector& signature, std::string& detail) {
    if (signature.size() != 128) {
        detail = "an SM2 signature has 128 bytes (r then s), this one " + std::to_string(signature.size());
        return Verdict::Invalid;
    }
    Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
    // Each half is a big-endian number in a 64-byte field. Leading zeros do not change the value,
    // so a 32-byte number padded in front converts correctly.
    BIGNUM* r = BN_bin2bn(signature.data(), 64, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 64, 64, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. Until then they are freed
    // by hand, and BN_free accepts null, so it does not matter which allocation failed.
    if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        detail = "OpenSSL cannot hold the signature";
        return Verdict::Unavailable;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) {
        detail = "OpenSSL cannot encode the signature";
        return Verdict::Unavailable;
    }
    const ByteVector derSignature(der, der + derLength);
    OPENSSL_free(der);

    Owned<EVP_MD_CTX> md(EVP_MD_CTX_new());
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
    // The user ID must be in the key context before verification starts, because SM2 hashes it
    // together with the public key ahead of the data. A signer that used another ID gives a
    // signature that fails here.
    if (!md || !ctx ||
        EVP_PKEY_CTX_set1_id(ctx.get(), reinterpret_cast<const unsigned char*>(kSm2UserId), std::strlen(kSm2UserId)) !=
            1) {
        detail = "OpenSSL cannot set up an SM2 check";
        return Verdict::Unavailable;
    }
    EVP_MD_CTX_set_pkey_ctx(md.get(), ctx.get());
    const int ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key) == 1 &&
                   EVP_DigestVerify(md.get(), derSignature.data(), derSignature.size(), data.data(), data.size()) == 1;
    // ctx is declared after md and so destroyed first; detaching it keeps md from holding a
    // pointer to a freed context. md does not own a context set this way, so ctx still frees it.
    EVP_MD_CTX_set_pkey_ctx(md.get(), nullptr);
    if (!ok) {
        detail = "the SM2 signature does not match the data and the certificate's public key";
        return Verdict::Invalid;
    }
    detail = std::string("SM2 with SM3 and user ID ") + kSm2UserId + ", checked with the certificate's public key";
    return Verdict::Valid;
}

}  // namespace

bool PublicKeyInfo(const ByteVector& certDer, ByteVector& spki, std::string& error) {
    Owned<X509> cert = Parse(certDer);
    X509_PUBKEY* key = cert ? X509_get_X509_PUBKEY(cert.get()) : nullptr;
    if (key == nullptr) {
        error = "the certificate is not DER X.509 that OpenSSL reads";
        return false;
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_X509_PUBKEY(key, &encoded);
    if (length <= 0 || encoded == nullptr) {
        error = "the certificate's public key cannot be encoded";
        return false;
    }
    spki.assign(encoded, encoded + length);
    OPENSSL_free(encoded);
    return true;
}

bool SummarizeCertificate(const ByteVector& der, CertificateSummary& out, std::string& error) {
    Owned<X509> cert = Parse(der);
    if (!cert) {
        error = "the certificate is not DER X.509 that OpenSSL reads";
        return false;
    }
    out.subject = NameText(X509_get_subject_name(cert.get()));
    out.issuer = NameText(X509_get_issuer_name(cert.get()));
    out.notBefore = TimeText(X509_get0_notBefore(cert.get()));
    out.notAfter = TimeText(X509_get0_notAfter(cert.get()));
    // The key is borrowed from cert: it must not be freed here, nor used once cert is gone. It is
    // null when OpenSSL cannot decode it, which gives Unknown and 0 bits.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    out.keyKind = KindOf(key);
    out.keyBits = key != nullptr ? EVP_PKEY_get_bits(key) : 0;
    return true;
}

Verdict VerifySignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& signature,
                        std::string& detail) {
    Owned<X509> cert = Parse(certDer);
    if (!cert) {
        detail = "the key's certificate cannot be read, so the signature cannot be checked";
        return Verdict::Unavailable;
    }
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    switch (KindOf(key)) {
        case KeyKind::Rsa: return VerifyRsa(key, data, signature, detail);
        case KeyKind::Sm2: return VerifySm2(key, data, signature, detail);
        case KeyKind::Unknown: break;
    }
    detail = "the certificate's key is neither RSA nor SM2";
    return Verdict::Unavailable;
}

// Takes the message itself and lets OpenSSL compute the MD5, where VerifyRsa compares ready-made
// content. The signature must have its most significant byte first; one in little-endian order has
// to be reversed by the caller.
Verdict VerifyMd5RsaSignature(const ByteVector& certDer, const ByteVector& data, const ByteVector& bigEndianSignature,
                              std::string& detail) {
    Owned<X509> cert = Parse(certDer);
    if (!cert) {
        detail = "the key's certificate cannot be read, so the signature cannot be checked";
        return Verdict::Unavailable;
    }
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (KindOf(key) != KeyKind::Rsa) {
        detail = "the certificate's key is not RSA, so it did not make an MD5 RSA signature";
        return Verdict::Unavailable;
    }
    Owned<EVP_MD_CTX> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_md5(), nullptr, key) != 1) {
        detail = "OpenSSL cannot set up an MD5 RSA check";
        return Verdict::Unavailable;
    }
    if (EVP_DigestVerify(md.get(), bigEndianSignature.data(), bigEndianSignature.size(), data.data(), data.size()) != 1) {
        detail = "the signature is not an MD5 RSA signature of the data with the certificate's public key";
        return Verdict::Invalid;
    }
    detail = "MD5 with RSA (PKCS#1 v1.5) over the data, checked with OpenSSL against the certificate's public key";
    return Verdict::Valid;
}

}  // namespace sealkey
