// MD5 hashes and RSA signatures over them. A hash ends when its value is asked for (a size query
// included) or when it is signed; it takes no data after that (NTE_BAD_HASH_STATE) and gives the
// same value again. Signing needs the context's container to hold a signature key and the user
// PIN accepted on the context (PP_SIGNATURE_PIN); a size query needs neither PIN nor key work.
// Signatures are CryptoAPI's: PKCS#1 v1.5 type 1 over DigestInfo(md5) (over the bare digest with
// CRYPT_NOHASHOID), least significant byte first. The description is accepted and ignored.
#include <memory>

#include "csp/CspCall.h"
#include "csp/Signature.h"
#include "csp/Token.h"

using namespace softkey;
using namespace softkey::csp;
using namespace pj::platform::cryptoapi;

namespace {

constexpr std::uint32_t kMd5Size = 16;

const Bytes& Finish(HashObj& hash) {
    if (!hash.finished) {
        hash.value = hash.digest.Final();
        hash.finished = true;
    }
    return hash.value;
}

std::uint32_t ModulusBytes(const Bytes& n) {
    std::size_t start = 0;
    while (start < n.size() && n[start] == 0) ++start;
    return static_cast<std::uint32_t>(n.size() - start);
}

// The context's signature key pair, read from the store; 0 or the error signing answers with.
std::uint32_t SigningKey(const ContextObj& context, store::KeyPair& pair) {
    store::ContainerRecord container;
    if (std::uint32_t rc = ContextContainer(context, container)) return rc;
    if (!container.hasSignKey || container.type != store::KeyType::Rsa) return NTE_NO_KEY;
    if (store::FileKeyStore(context.root).Containers(context.key).LoadSignKey(container.name, pair) !=
        store::Status::Ok) {
        return NTE_NO_KEY;
    }
    return pair.type == store::KeyType::Rsa ? 0 : NTE_NO_KEY;
}

struct PairWiper {
    store::KeyPair& pair;
    ~PairWiper() { pair.Wipe(); }
};

}  // namespace

ProviderBool PJ_STDCALL CPCreateHash(CryptProv hProv, AlgId Algid, CryptKey hKey, std::uint32_t dwFlags,
                                     CryptHash* phHash) {
    return Answer([&] {
        CspCall call("CPCreateHash");
        call.Handle("prov", AsHandle(hProv)).Hex("alg", Algid).Handle("key", AsHandle(hKey)).Hex("flags", dwFlags).Buf("phHash", phHash);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            if (phHash == nullptr) return ERROR_INVALID_PARAMETER;
            *phHash = 0;
            if (Algid != CALG_MD5) return NTE_BAD_ALGID;
            if (hKey != 0) return NTE_BAD_KEY;
            if (dwFlags != 0) return NTE_BAD_FLAGS;
            auto hash = std::make_unique<HashObj>(context->id);
            if (!hash->digest.valid()) return NTE_FAIL;
            *phHash = reinterpret_cast<CryptHash>(control::HandleTable::Get().Add(std::move(hash)));
            return 0;
        });
    });
}

ProviderBool PJ_STDCALL CPHashData(CryptProv hProv, CryptHash hHash, const unsigned char* pbData,
                                   std::uint32_t cbDataLen, std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPHashData");
        call.Handle("prov", AsHandle(hProv)).Handle("hash", AsHandle(hHash)).Buf("data", pbData).Num("dataLen", cbDataLen).Hex("flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            HashObj* hash = nullptr;
            if (std::uint32_t rc = FindHash(*context, hHash, hash)) return rc;
            if (dwFlags != 0) return NTE_BAD_FLAGS;
            if (hash->finished) return NTE_BAD_HASH_STATE;
            if (cbDataLen > 0 && pbData == nullptr) return ERROR_INVALID_PARAMETER;
            if (cbDataLen > 0) hash->digest.Update(pbData, cbDataLen);
            return 0;
        });
    });
}

ProviderBool PJ_STDCALL CPGetHashParam(CryptProv hProv, CryptHash hHash, std::uint32_t dwParam, unsigned char* pbData,
                                       std::uint32_t* pdwDataLen, std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPGetHashParam");
        call.Handle("prov", AsHandle(hProv)).Handle("hash", AsHandle(hHash)).Num("param", dwParam).Buf("data", pbData).Len("len", pdwDataLen).Hex(
            "flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            HashObj* hash = nullptr;
            if (std::uint32_t rc = FindHash(*context, hHash, hash)) return rc;
            if (dwFlags != 0) return NTE_BAD_FLAGS;
            if (pdwDataLen == nullptr) return ERROR_INVALID_PARAMETER;
            switch (dwParam) {
                case HP_ALGID: {
                    const AlgId algorithm = CALG_MD5;
                    return Deliver(&algorithm, sizeof(algorithm), pbData, pdwDataLen);
                }
                case HP_HASHSIZE: {
                    const std::uint32_t size = kMd5Size;
                    return Deliver(&size, sizeof(size), pbData, pdwDataLen);
                }
                case HP_HASHVAL: {
                    const Bytes& value = Finish(*hash);
                    return Deliver(value.data(), static_cast<std::uint32_t>(value.size()), pbData, pdwDataLen);
                }
                default: return NTE_BAD_TYPE;
            }
        });
    });
}

ProviderBool PJ_STDCALL CPDestroyHash(CryptProv hProv, CryptHash hHash) {
    return Answer([&] {
        CspCall call("CPDestroyHash");
        call.Handle("prov", AsHandle(hProv)).Handle("hash", AsHandle(hHash));
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            HashObj* hash = nullptr;
            if (std::uint32_t rc = FindHash(*context, hHash, hash)) return rc;
            control::HandleTable::Get().Close(hash);
            return 0;
        });
    });
}

ProviderBool PJ_STDCALL CPSignHash(CryptProv hProv, CryptHash hHash, std::uint32_t dwKeySpec,
                                   const ProviderWideChar* szDescription, std::uint32_t dwFlags,
                                   unsigned char* pbSignature, std::uint32_t* pdwSigLen) {
    return Answer([&] {
        CspCall call("CPSignHash");
        call.Handle("prov", AsHandle(hProv)).Handle("hash", AsHandle(hHash)).Num("keySpec", dwKeySpec).Buf("description", szDescription);
        call.Hex("flags", dwFlags).Out("signature", pbSignature).Len("len", pdwSigLen);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            HashObj* hash = nullptr;
            if (std::uint32_t rc = FindHash(*context, hHash, hash)) return rc;
            if (pdwSigLen == nullptr) return ERROR_INVALID_PARAMETER;
            if ((dwFlags & ~CRYPT_NOHASHOID) != 0) return NTE_BAD_FLAGS;
            if (dwKeySpec != AT_SIGNATURE) return NTE_NO_KEY;
            if (std::uint32_t rc = CheckKey(*context)) return rc;
            store::KeyPair pair;
            PairWiper wiper{pair};
            if (std::uint32_t rc = SigningKey(*context, pair)) return rc;
            const std::uint32_t size = ModulusBytes(pair.rsa.n);
            const std::uint32_t capacity = *pdwSigLen;
            *pdwSigLen = size;
            if (pbSignature == nullptr) return 0;
            if (capacity < size) return ERROR_MORE_DATA;
            if (!context->pinVerified) return SCARD_W_CARD_NOT_AUTHENTICATED;
            Bytes signature;
            if (!SignMd5(pair.rsa, Finish(*hash), (dwFlags & CRYPT_NOHASHOID) == 0, signature) ||
                signature.size() != size) {
                return NTE_FAIL;
            }
            std::copy(signature.begin(), signature.end(), pbSignature);
            return 0;
        });
    });
}

ProviderBool PJ_STDCALL CPVerifySignature(CryptProv hProv, CryptHash hHash, const unsigned char* pbSignature,
                                          std::uint32_t dwSigLen, CryptKey hPubKey,
                                          const ProviderWideChar* szDescription, std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPVerifySignature");
        call.Handle("prov", AsHandle(hProv)).Handle("hash", AsHandle(hHash)).Buf("signature", pbSignature).Num("sigLen", dwSigLen).Handle("pubKey", AsHandle(hPubKey));
        call.Buf("description", szDescription).Hex("flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            HashObj* hash = nullptr;
            if (std::uint32_t rc = FindHash(*context, hHash, hash)) return rc;
            KeyObj* key = nullptr;
            if (std::uint32_t rc = FindKey(*context, hPubKey, key)) return rc;
            if ((dwFlags & ~CRYPT_NOHASHOID) != 0) return NTE_BAD_FLAGS;
            if (pbSignature == nullptr && dwSigLen > 0) return ERROR_INVALID_PARAMETER;
            if (dwSigLen != ModulusBytes(key->n)) return NTE_BAD_SIGNATURE;
            const bool valid =
                VerifyMd5(key->n, key->e, Finish(*hash), (dwFlags & CRYPT_NOHASHOID) == 0, pbSignature, dwSigLen);
            return valid ? 0 : NTE_BAD_SIGNATURE;
        });
    });
}
