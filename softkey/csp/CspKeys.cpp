// Keys: the signature key of the context's container (its public half; the private half is read
// from the store only to sign), public keys imported from a PUBLICKEYBLOB, their parameters
// (KP_CERTIFICATE: the container's certificate, DER) and their export as a PUBLICKEYBLOB.
#include <memory>

#include "csp/CspCall.h"
#include "csp/KeyBlob.h"
#include "csp/Token.h"

using namespace softkey;
using namespace softkey::csp;
using namespace pj::platform::cryptoapi;

namespace {

std::uint32_t CertificateOf(const ContextObj& context, const KeyObj& key, Bytes& der) {
    if (key.container.empty()) return SCARD_E_NO_SUCH_CERTIFICATE;  // an imported key has none
    switch (store::FileKeyStore(context.root).Containers(context.key).LoadCertificate(key.container, true, der)) {
        case store::Status::Ok: return 0;
        case store::Status::NotFound: return SCARD_E_NO_SUCH_CERTIFICATE;
        default: return NTE_FAIL;
    }
}

std::uint32_t KeyBits(const KeyObj& key) {
    std::size_t start = 0;
    while (start < key.n.size() && key.n[start] == 0) ++start;
    return static_cast<std::uint32_t>((key.n.size() - start) * 8);
}

}  // namespace

ProviderBool PJ_STDCALL CPGetUserKey(CryptProv hProv, std::uint32_t dwKeySpec, CryptKey* phUserKey) {
    return Answer([&] {
        CspCall call("CPGetUserKey");
        call.Handle("prov", AsHandle(hProv)).Num("keySpec", dwKeySpec).Buf("phUserKey", phUserKey);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            if (phUserKey == nullptr) return ERROR_INVALID_PARAMETER;
            *phUserKey = 0;
            if (std::uint32_t rc = CheckKey(*context)) return rc;
            store::ContainerRecord container;
            if (std::uint32_t rc = ContextContainer(*context, container)) return rc;
            // The containers hold signature keys only.
            if (dwKeySpec != AT_SIGNATURE || !container.hasSignKey || container.type != store::KeyType::Rsa) {
                return NTE_NO_KEY;
            }
            store::PublicKey pub;
            if (store::FileKeyStore(context->root).Containers(context->key).LoadPublicKey(container.name, true, pub) !=
                store::Status::Ok) {
                return NTE_NO_KEY;
            }
            KeyObj* key = control::HandleTable::Get().Add(
                std::make_unique<KeyObj>(context->id, container.name, pub.n, pub.e));
            *phUserKey = reinterpret_cast<CryptKey>(key);
            return 0;
        });
    });
}

ProviderBool PJ_STDCALL CPGetKeyParam(CryptProv hProv, CryptKey hKey, std::uint32_t dwParam, unsigned char* pbData,
                                      std::uint32_t* pcbDataLen, std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPGetKeyParam");
        call.Handle("prov", AsHandle(hProv)).Handle("key", AsHandle(hKey)).Num("param", dwParam).Buf("data", pbData).Len("len", pcbDataLen).Hex(
            "flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            KeyObj* key = nullptr;
            if (std::uint32_t rc = FindKey(*context, hKey, key)) return rc;
            if (dwFlags != 0) return NTE_BAD_FLAGS;
            switch (dwParam) {
                case KP_CERTIFICATE: {
                    if (std::uint32_t rc = CheckKey(*context)) return rc;
                    Bytes der;
                    if (std::uint32_t rc = CertificateOf(*context, *key, der)) return rc;
                    return Deliver(der.data(), static_cast<std::uint32_t>(der.size()), pbData, pcbDataLen);
                }
                case KP_ALGID: {
                    const AlgId algorithm = CALG_RSA_SIGN;
                    return Deliver(&algorithm, sizeof(algorithm), pbData, pcbDataLen);
                }
                case KP_KEYLEN: {
                    const std::uint32_t bits = KeyBits(*key);
                    return Deliver(&bits, sizeof(bits), pbData, pcbDataLen);
                }
                default: return NTE_BAD_TYPE;
            }
        });
    });
}

ProviderBool PJ_STDCALL CPExportKey(CryptProv hProv, CryptKey hKey, CryptKey hPubKey, std::uint32_t dwBlobType,
                                    std::uint32_t dwFlags, unsigned char* pbData, std::uint32_t* pcbDataLen) {
    return Answer([&] {
        CspCall call("CPExportKey");
        call.Handle("prov", AsHandle(hProv)).Handle("key", AsHandle(hKey)).Handle("expKey", AsHandle(hPubKey)).Num("blobType", dwBlobType).Hex("flags", dwFlags);
        call.Buf("data", pbData).Len("len", pcbDataLen);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            KeyObj* key = nullptr;
            if (std::uint32_t rc = FindKey(*context, hKey, key)) return rc;
            // Public keys travel in clear: there is nothing to wrap them with.
            if (hPubKey != 0) return NTE_BAD_KEY;
            if (dwBlobType != PUBLICKEYBLOB) return NTE_BAD_TYPE;
            if (dwFlags != 0) return NTE_BAD_FLAGS;
            Bytes blob;
            if (!WritePublicKeyBlob(key->n, key->e, CALG_RSA_SIGN, blob)) return NTE_BAD_KEY;
            return Deliver(blob.data(), static_cast<std::uint32_t>(blob.size()), pbData, pcbDataLen);
        });
    });
}

ProviderBool PJ_STDCALL CPImportKey(CryptProv hProv, const unsigned char* pbData, std::uint32_t cbDataLen,
                                    CryptKey hPubKey, std::uint32_t dwFlags, CryptKey* phKey) {
    return Answer([&] {
        CspCall call("CPImportKey");
        call.Handle("prov", AsHandle(hProv)).Buf("data", pbData).Num("dataLen", cbDataLen).Handle("impKey", AsHandle(hPubKey)).Hex("flags", dwFlags);
        call.Buf("phKey", phKey);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            if (phKey == nullptr || pbData == nullptr) return ERROR_INVALID_PARAMETER;
            *phKey = 0;
            if (hPubKey != 0) return NTE_BAD_KEY;
            Bytes n, e;
            if (std::uint32_t rc = ReadPublicKeyBlob(pbData, cbDataLen, n, e)) return rc;
            KeyObj* key = control::HandleTable::Get().Add(std::make_unique<KeyObj>(context->id, "", n, e));
            *phKey = reinterpret_cast<CryptKey>(key);
            return 0;
        });
    });
}

ProviderBool PJ_STDCALL CPDestroyKey(CryptProv hProv, CryptKey hKey) {
    return Answer([&] {
        CspCall call("CPDestroyKey");
        call.Handle("prov", AsHandle(hProv)).Handle("key", AsHandle(hKey));
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            KeyObj* key = nullptr;
            if (std::uint32_t rc = FindKey(*context, hKey, key)) return rc;
            control::HandleTable::Get().Close(key);
            return 0;
        });
    });
}
