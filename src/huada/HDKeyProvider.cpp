// Certificate, signature, public key and verification of Huada keys, which live behind the
// key's CryptoAPI provider rather than its file library.
//
// Nothing is kept between calls: each operation acquires its own contexts and hands every
// context, key and hash back before it returns, on success, on failure and after a size query.
// The buffers of ReadCert, GetSignature and GetPublicKey are capacity in, length out: a null
// buffer asks the size; a buffer smaller than the value fails with the size needed stored, and
// nothing is ever written past the capacity given. A provider's answers are bounded before they
// size anything of ours.
//
// A signature leaves GetSignature only once it verifies under the signing key's public key,
// checked without the key's provider: against the key's certificate by the library's own
// verifier, or, for a key without a certificate, with its exported public key on the system's
// default provider. A faulty RSA signature once handed out can give the private key away.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "platform/cryptoapi/CryptoHandles.h"
#include "platform/Platform.h"
#include "token/OutputShape.h"
#include "token/ResultCodes.h"
#include "token/SessionContext.h"
#include "token/SignatureVerifier.h"

namespace pj::huada {

using namespace platform::cryptoapi;
using token::kCryptoApiFailed;
using token::kOk;

namespace {

// Sizes no provider of a signing key answers with: a longer answer is a broken provider's.
constexpr std::uint32_t kMaxContainerNameLength = 64u * 1024;
constexpr std::uint32_t kMaxCertificateLength = 1u << 20;
constexpr std::uint32_t kMaxSignatureLength = 64u * 1024;
constexpr std::uint32_t kMaxPublicKeyBlobLength = 64u * 1024;
// ReadCert walks the names through one buffer of this size; the walk ends after this many.
constexpr std::uint32_t kContainerNameBuffer = 1024;
constexpr std::uint32_t kMaxContainersWalked = 4096;
constexpr std::uint32_t kMd5Length = 16;

const char* const kProvider = token::kHuadaProviderName;

enum class OpenFailure { kNone, kAcquire, kNameLength, kName };

// The context on the provider's first container, the one that signs, verifies and exports:
// a context without a container asks the first name (its length, then the name itself) and the
// operation goes on with a context on that container. The first context is handed back only
// once the second is held, so the provider stays loaded in between.
OpenFailure OpenSigningContainer(ContextHandle& signing) {
    ContextHandle provider;
    if (!AcquireContext(provider, nullptr, kProvider, PROV_RSA_FULL, 0)) return OpenFailure::kAcquire;
    std::uint32_t nameLength = 4;
    if (!CryptGetProvParam(provider.Get(), PP_ENUMCONTAINERS, nullptr, &nameLength, CRYPT_FIRST) ||
        nameLength > kMaxContainerNameLength) {
        return OpenFailure::kNameLength;
    }
    // One byte more than the provider asked for, so the name ends whatever it wrote.
    std::vector<char> name(static_cast<std::size_t>(nameLength) + 1, '\0');
    std::uint32_t delivered = nameLength;
    if (!CryptGetProvParam(provider.Get(), PP_ENUMCONTAINERS, reinterpret_cast<unsigned char*>(name.data()),
                           &delivered, CRYPT_FIRST)) {
        return OpenFailure::kName;
    }
    name[std::min(delivered, nameLength)] = '\0';
    if (!AcquireContext(signing, name.data(), kProvider, PROV_RSA_FULL, 0)) return OpenFailure::kAcquire;
    return OpenFailure::kNone;
}

// What a CryptoAPI RSA signature over an MD5 hash pads: the digest's DigestInfo (PKCS#1).
constexpr unsigned char kMd5DigestInfoPrefix[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                  0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

// The certificate of a key as the provider holds it (KP_CERTIFICATE); false when it has none.
bool ReadKeyCertificate(const KeyHandle& key, std::vector<unsigned char>& certificate) {
    std::uint32_t length = 0;
    if (!CryptGetKeyParam(key.Get(), KP_CERTIFICATE, nullptr, &length, 0) || length == 0 ||
        length > kMaxCertificateLength) {
        return false;
    }
    certificate.assign(length, 0);
    if (!CryptGetKeyParam(key.Get(), KP_CERTIFICATE, certificate.data(), &length, 0)) return false;
    certificate.resize(std::min<std::size_t>(length, certificate.size()));
    return !certificate.empty();
}

// A PUBLICKEYBLOB of an RSA key, whole: BLOBHEADER (type PUBLICKEYBLOB, version 2, an RSA
// algorithm), RSAPUBKEY ("RSA1", a bit length that is a whole number of bytes and no larger than
// any RSA key, a public exponent), then exactly the modulus that bit length announces.
constexpr std::uint32_t kMaxRsaBits = 16384;

std::uint32_t Le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool IsRsaPublicKeyBlob(const unsigned char* blob, std::uint32_t length) {
    constexpr std::uint32_t kHeader = 8 + 12;  // BLOBHEADER, RSAPUBKEY
    constexpr std::uint32_t kRsa1 = 0x31415352u;  // "RSA1" as it lies in memory
    if (blob == nullptr || length < kHeader) return false;
    if (blob[0] != PUBLICKEYBLOB || blob[1] != 2) return false;
    const std::uint32_t algorithm = Le32(blob + 4);
    if (algorithm != CALG_RSA_SIGN && algorithm != CALG_RSA_KEYX) return false;
    const std::uint32_t bits = Le32(blob + 12);
    if (Le32(blob + 8) != kRsa1 || bits == 0 || bits % 8 != 0 || bits > kMaxRsaBits) return false;
    if (Le32(blob + 16) == 0) return false;  // no public exponent
    return length == kHeader + bits / 8;
}

bool ExportPublicKeyBlob(const KeyHandle& key, std::vector<unsigned char>& blob) {
    std::uint32_t length = 0;
    if (!CryptExportKey(key.Get(), 0, PUBLICKEYBLOB, 0, nullptr, &length) || length == 0 ||
        length > kMaxPublicKeyBlobLength) {
        return false;
    }
    blob.assign(length, 0);
    if (!CryptExportKey(key.Get(), 0, PUBLICKEYBLOB, 0, blob.data(), &length)) return false;
    blob.resize(std::min<std::size_t>(length, blob.size()));
    return IsRsaPublicKeyBlob(blob.data(), static_cast<std::uint32_t>(blob.size()));
}

// The signature (little-endian, as CryptoAPI gives it) is PKCS#1 v1.5 over the MD5 DigestInfo
// of the data under the certificate's key, by the library's own verifier.
bool VerifiesUnderCertificate(const std::vector<unsigned char>& certificate, const unsigned char* data,
                              std::uint32_t dataLength, const unsigned char* signature,
                              std::uint32_t signatureLength) {
    unsigned char digestInfo[sizeof(kMd5DigestInfoPrefix) + kMd5Length];
    std::memcpy(digestInfo, kMd5DigestInfoPrefix, sizeof(kMd5DigestInfoPrefix));
    if (platform::Md5Digest(data, dataLength, digestInfo + sizeof(kMd5DigestInfoPrefix), nullptr) != 0) return false;
    const std::vector<unsigned char> bigEndian(std::make_reverse_iterator(signature + signatureLength),
                                               std::make_reverse_iterator(signature));
    return token::PlatformSignatureVerifier().Verify(platform::SignatureAlgorithm::RsaPkcs1, certificate.data(),
                                                     certificate.size(), digestInfo, sizeof(digestInfo),
                                                     bigEndian.data(), bigEndian.size(), nullptr, 0);
}

// The same check with a PUBLICKEYBLOB on the system's default provider. No description: a
// provider may hash one into the digest it verifies.
bool VerifiesUnderPublicKey(const std::vector<unsigned char>& blob, const unsigned char* data,
                            std::uint32_t dataLength, const unsigned char* signature, std::uint32_t signatureLength) {
    ContextHandle context;
    KeyHandle key;
    HashHandle hash;
    return AcquireContext(context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
           ImportKey(context, blob.data(), static_cast<std::uint32_t>(blob.size()), key) &&
           CreateHash(context, CALG_MD5, hash) && CryptHashData(hash.Get(), data, dataLength, 0) &&
           CryptVerifySignatureA(hash.Get(), signature, signatureLength, key.Get(), nullptr, 0);
}

// The signature the signing container's key made verifies under that key's public key: its
// certificate's when it has one (a signature that does not match the certificate fails, whatever
// the key says), else its exported public key's.
bool SignatureVerifies(const ContextHandle& signing, const unsigned char* data, std::uint32_t dataLength,
                       const unsigned char* signature, std::uint32_t signatureLength) {
    static const unsigned char kNoData = 0;
    if (data == nullptr) data = &kNoData;
    KeyHandle key;
    if (!GetUserKey(signing, AT_SIGNATURE, key)) return false;
    std::vector<unsigned char> material;
    if (ReadKeyCertificate(key, material)) {
        key.Reset();
        return VerifiesUnderCertificate(material, data, dataLength, signature, signatureLength);
    }
    if (!ExportPublicKeyBlob(key, material)) return false;
    key.Reset();
    return VerifiesUnderPublicKey(material, data, dataLength, signature, signatureLength);
}

}  // namespace

int CHDKeyOperator::ReadCert(unsigned char* cert, std::uint32_t* length) {
    if (length == nullptr) return kCryptoApiFailed;
    ContextHandle provider;
    if (!AcquireContext(provider, nullptr, kProvider, PROV_RSA_FULL, 0)) return kCryptoApiFailed;

    // The first container with a signature key: containers without one are passed over.
    ContextHandle container;
    KeyHandle key;
    char name[kContainerNameBuffer];
    std::uint32_t flags = CRYPT_FIRST;
    for (std::uint32_t walked = 0; walked < kMaxContainersWalked && !key; ++walked) {
        std::memset(name, 0, sizeof(name));
        std::uint32_t nameLength = sizeof(name);
        if (!CryptGetProvParam(provider.Get(), PP_ENUMCONTAINERS, reinterpret_cast<unsigned char*>(name), &nameLength,
                               flags)) {
            break;
        }
        flags = CRYPT_NEXT;
        // The length counts the NUL: 0 or 1 is no name.
        if (nameLength <= 1) continue;
        name[std::min<std::uint32_t>(nameLength, sizeof(name) - 1)] = '\0';
        ContextHandle candidate;
        if (!AcquireContext(candidate, name, kProvider, PROV_RSA_FULL, 0)) return kCryptoApiFailed;
        if (GetUserKey(candidate, AT_SIGNATURE, key)) container = std::move(candidate);
    }
    if (!key) return kCryptoApiFailed;

    std::uint32_t certLength = 0;
    if (!CryptGetKeyParam(key.Get(), KP_CERTIFICATE, nullptr, &certLength, 0) ||
        certLength > kMaxCertificateLength) {
        return kCryptoApiFailed;
    }
    if (cert == nullptr || *length < certLength) {
        *length = certLength;
        return cert == nullptr ? kOk : kCryptoApiFailed;
    }
    std::vector<unsigned char> buffer(std::max<std::uint32_t>(certLength, 1), 0);
    std::uint32_t delivered = certLength;
    if (!CryptGetKeyParam(key.Get(), KP_CERTIFICATE, buffer.data(), &delivered, 0)) return kCryptoApiFailed;
    delivered = std::min(delivered, certLength);
    // A success with nothing (or less than reported) written is no certificate: one DER
    // SEQUENCE of exactly the delivered length, else the caller's buffer stays untouched.
    if (!token::IsDerSequence(buffer.data(), delivered)) return kCryptoApiFailed;
    std::memcpy(cert, buffer.data(), delivered);
    *length = delivered;
    return kOk;
}

int CHDKeyOperator::GetSignature(const unsigned char* data, int dataLength, unsigned char* signature,
                                 std::uint32_t* signatureLength) {
    if (signatureLength == nullptr || dataLength < 0 || (data == nullptr && dataLength > 0)) return kCryptoApiFailed;
    ContextHandle context;
    switch (OpenSigningContainer(context)) {
        case OpenFailure::kNone: break;
        case OpenFailure::kAcquire:
            diag::Trace("GetSignature CryptAcquireContext函数失败");
            return kCryptoApiFailed;
        case OpenFailure::kNameLength:
        case OpenFailure::kName:
            diag::Trace("GetSignature CryptGetProvParam函数失败");
            return kCryptoApiFailed;
    }

    // The remembered PIN goes to the provider only when the key still takes it; otherwise the
    // provider's own PIN handling applies. It is checked from a copy of its own: a correct PIN
    // is remembered again, over the field it is read from.
    {
        token::SecretText<token::kRememberedPinCapacity> pin;
        pin.Assign(rememberedPin_.CStr());
        if (VerifyUserKeyPin(pin.CStr()) == kOk &&
            !CryptSetProvParam(context.Get(), PP_SIGNATURE_PIN, reinterpret_cast<const unsigned char*>(pin.CStr()),
                               0)) {
            diag::Trace("GetSignature CryptSetProvParam函数失败");
            return kCryptoApiFailed;
        }
    }

    HashHandle hash;
    if (!CreateHash(context, CALG_MD5, hash)) {
        diag::Trace("GetSignature CryptCreateHash函数失败");
        return kCryptoApiFailed;
    }
    if (!CryptHashData(hash.Get(), data, static_cast<std::uint32_t>(dataLength), 0)) {
        diag::Trace("GetSignature CryptHashData函数失败");
        return kCryptoApiFailed;
    }
    std::uint32_t size = 0;
    if (!CryptSignHashA(hash.Get(), AT_SIGNATURE, nullptr, 0, nullptr, &size) || size == 0 ||
        size > kMaxSignatureLength) {
        diag::Trace("GetSignature CryptSignHash函数失败");
        return kCryptoApiFailed;
    }
    if (signature == nullptr) {
        *signatureLength = size;
        return kOk;
    }
    // A buffer too small for the signature fails as the signing call itself would with it.
    if (*signatureLength < size) {
        *signatureLength = size;
        diag::Trace("GetSignature CryptSignHash函数失败");
        return kCryptoApiFailed;
    }
    std::vector<unsigned char> produced(size, 0);
    std::uint32_t producedLength = size;
    // A success with nothing (or only zeros) written is no signature.
    if (!CryptSignHashA(hash.Get(), AT_SIGNATURE, nullptr, 0, produced.data(), &producedLength) ||
        producedLength > size || producedLength == 0 || token::AllZero(produced.data(), producedLength)) {
        diag::Trace("GetSignature CryptSignHash函数失败");
        return kCryptoApiFailed;
    }
    if (!SignatureVerifies(context, data, static_cast<std::uint32_t>(dataLength), produced.data(), producedLength)) {
        diag::Trace("GetSignature 签名验证失败");
        return kCryptoApiFailed;
    }
    std::memcpy(signature, produced.data(), producedLength);
    *signatureLength = producedLength;

    hash.Reset();
    if (!context.Reset()) {
        diag::Trace("GetSignature CryptReleaseContext函数失败");
        return kCryptoApiFailed;
    }
    return kOk;
}

int CHDKeyOperator::GetPublicKey(unsigned char* blob, std::uint32_t* length) {
    if (length == nullptr) return kCryptoApiFailed;
    ContextHandle context;
    switch (OpenSigningContainer(context)) {
        case OpenFailure::kNone: break;
        case OpenFailure::kAcquire:
            diag::Trace("GetPublicKey CryptAcquireContext函数失败");
            return kCryptoApiFailed;
        case OpenFailure::kNameLength:
        case OpenFailure::kName:
            diag::Trace("GetPublicKey CryptGetProvParam函数失败");
            return kCryptoApiFailed;
    }
    KeyHandle key;
    if (!GetUserKey(context, AT_SIGNATURE, key)) {
        diag::Trace("GetPublicKey CryptGetUserKey函数失败");
        return kCryptoApiFailed;
    }
    std::uint32_t size = 0;
    if (!CryptExportKey(key.Get(), 0, PUBLICKEYBLOB, 0, nullptr, &size) || size == 0 ||
        size > kMaxPublicKeyBlobLength) {
        diag::Trace("GetPublicKey CryptExportKey函数失败");
        return kCryptoApiFailed;
    }
    if (blob == nullptr) {
        *length = size;
        return kOk;
    }
    if (*length < size) {
        *length = size;
        diag::Trace("GetPublicKey CryptExportKey函数失败");
        return kCryptoApiFailed;
    }
    std::vector<unsigned char> exported(size, 0);
    std::uint32_t exportedLength = size;
    // A success that wrote nothing, less than it announced, or no RSA public key is no blob: the
    // caller's buffer stays as it was.
    if (!CryptExportKey(key.Get(), 0, PUBLICKEYBLOB, 0, exported.data(), &exportedLength) || exportedLength > size ||
        !IsRsaPublicKeyBlob(exported.data(), exportedLength)) {
        diag::Trace("GetPublicKey CryptExportKey函数失败");
        return kCryptoApiFailed;
    }
    std::memcpy(blob, exported.data(), exportedLength);
    *length = exportedLength;

    key.Reset();
    if (!context.Reset()) {
        diag::Trace("GetPublicKey CryptReleaseContext函数失败");
        return kCryptoApiFailed;
    }
    return kOk;
}

int CHDKeyOperator::VerifySign(const unsigned char* data, int dataLength, const unsigned char* publicKey,
                               int publicKeyLength, const unsigned char* signature, int signatureLength,
                               unsigned char* valid) {
    // The answer is 0 on every failure and 1 only once the provider has accepted the signature.
    if (valid == nullptr) return kCryptoApiFailed;
    *valid = 0;
    if (dataLength < 0 || publicKeyLength < 0 || signatureLength < 0 || (data == nullptr && dataLength > 0) ||
        publicKey == nullptr || signature == nullptr) {
        return kCryptoApiFailed;
    }
    // The provider needs a context to verify with; the key comes from the caller.
    ContextHandle context;
    switch (OpenSigningContainer(context)) {
        case OpenFailure::kNone: break;
        case OpenFailure::kAcquire:
            diag::Trace("VertifySign CryptAcquireContext函数失败");
            return kCryptoApiFailed;
        case OpenFailure::kNameLength:
            // Only the reading of the name itself is reported here.
            return kCryptoApiFailed;
        case OpenFailure::kName:
            diag::Trace("VertifySign CryptGetProvParam函数失败");
            return kCryptoApiFailed;
    }
    KeyHandle key;
    if (!ImportKey(context, publicKey, static_cast<std::uint32_t>(publicKeyLength), key)) {
        diag::Trace("VertifySign CryptImportKeyt函数失败");
        return kCryptoApiFailed;
    }
    HashHandle hash;
    if (!CreateHash(context, CALG_MD5, hash)) {
        diag::Trace("VertifySign CryptCreateHash函数失败");
        return kCryptoApiFailed;
    }
    if (!CryptHashData(hash.Get(), data, static_cast<std::uint32_t>(dataLength), 0)) {
        diag::Trace("VertifySign CryptHashData函数失败");
        return kCryptoApiFailed;
    }
    if (!CryptVerifySignatureA(hash.Get(), signature, static_cast<std::uint32_t>(signatureLength), key.Get(),
                               "Verify Signature!", 0)) {
        diag::Trace("VertifySign CryptVerifySignature函数失败");
        return kCryptoApiFailed;
    }
    *valid = 1;
    return kOk;
}

}  // namespace pj::huada
