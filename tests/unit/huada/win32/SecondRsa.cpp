// The system's own default RSA provider as the second implementation (Wine's under Wine): the
// key imported from the blob, or from the certificate's subject key info through crypt32.
#include <windows.h>
#include <wincrypt.h>

#include "unit/huada/SecondRsa.h"

namespace pj::huada::testing {
namespace {

using Bytes = std::vector<unsigned char>;

// A verification context of the default PROV_RSA_FULL provider, released with its owner.
struct DefaultContext {
    HCRYPTPROV prov = 0;
    DefaultContext() {
        if (!CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) prov = 0;
    }
    ~DefaultContext() {
        if (prov != 0) CryptReleaseContext(prov, 0);
    }
};

HCRYPTKEY BlobKey(HCRYPTPROV prov, const Bytes& blob) {
    HCRYPTKEY key = 0;
    if (blob.empty() || !CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key)) return 0;
    return key;
}

HCRYPTKEY CertificateKey(HCRYPTPROV prov, const Bytes& der) {
    PCCERT_CONTEXT cert =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (cert == nullptr) return 0;
    HCRYPTKEY key = 0;
    if (!CryptImportPublicKeyInfo(prov, X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, &key)) key = 0;
    CertFreeCertificateContext(cert);
    return key;
}

bool Verifies(HCRYPTPROV prov, HCRYPTKEY key, const std::string& data, const Bytes& signature) {
    if (key == 0) return false;
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(prov, CALG_MD5, 0, 0, &hash) &&
              CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
              CryptVerifySignatureA(hash, signature.data(), static_cast<DWORD>(signature.size()), key, nullptr, 0);
    if (hash != 0) CryptDestroyHash(hash);
    CryptDestroyKey(key);
    return ok;
}

// RSAPUBKEY and the modulus of a key's PUBLICKEYBLOB: the key itself, whatever algorithm the
// header names.
Bytes KeyPart(const Bytes& blob) { return blob.size() > 8 ? Bytes(blob.begin() + 8, blob.end()) : Bytes(); }

}  // namespace

const char* SecondRsaName() { return "the system's default provider"; }

bool VerifiesWithBlob(const Bytes& blob, const std::string& data, const Bytes& signature) {
    DefaultContext context;
    return context.prov != 0 && Verifies(context.prov, BlobKey(context.prov, blob), data, signature);
}

bool VerifiesWithCertificate(const Bytes& der, const std::string& data, const Bytes& signature) {
    DefaultContext context;
    return context.prov != 0 && Verifies(context.prov, CertificateKey(context.prov, der), data, signature);
}

bool CertificateHoldsBlobKey(const Bytes& der, const Bytes& blob) {
    DefaultContext context;
    if (context.prov == 0) return false;
    HCRYPTKEY key = CertificateKey(context.prov, der);
    if (key == 0) return false;
    DWORD size = 0;
    Bytes exported;
    if (CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &size)) {
        exported.resize(size);
        if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, exported.data(), &size)) exported.clear();
        exported.resize(size);
    }
    CryptDestroyKey(key);
    return !exported.empty() && KeyPart(exported) == KeyPart(blob);
}

}  // namespace pj::huada::testing
