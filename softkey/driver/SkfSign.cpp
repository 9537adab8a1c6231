// Signing and verification. Signing needs the user PIN verified on the application handle the
// container was opened from (unless the application was provisioned with sign_needs_login=0),
// and answers SAR_USER_NOT_LOGGED_IN before that, size queries included.
#include <cstring>

#include "crypto/Rsa.h"
#include "crypto/Sm2.h"
#include "driver/Call.h"
#include "driver/Exports.h"
#include "driver/Keys.h"
#include "driver/Presence.h"

using namespace softkey;
using namespace pj::skf;
using namespace softkey::driver;

namespace {

// The signing key of a container of the wanted type, once the login rule is met.
ULONG SigningKey(const ContainerObj& con, store::KeyType type, store::KeyPair& key) {
    store::ContainerRecord rec;
    if (ULONG rc = LoadContainer(con, rec); rc != SAR_OK) return rc;
    if (rec.type != type || !rec.hasSignKey) return SAR_KEYNOTFOUNTERR;
    store::AppRecord app;
    if (ULONG rc = CheckApp(*con.app, &app); rc != SAR_OK) return rc;
    if (app.signNeedsLogin && !con.app->userLoggedIn) return SAR_USER_NOT_LOGGED_IN;
    if (StoreOf(*con.app->dev).LoadSignKey(con.app->dev->name, con.app->name, con.name, key) != store::Status::Ok) {
        return SAR_KEYNOTFOUNTERR;
    }
    return SAR_OK;
}

struct WipedKey {
    store::KeyPair key;
    ~WipedKey() { key.Wipe(); }
};

}  // namespace

// PKCS#1 v1.5 type-1 padding over the data exactly as given: no hashing, no DigestInfo, so the
// caller decides what is signed (at most k - 11 bytes).
ULONG PJ_STDCALL SKF_RSASignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen, BYTE* pbSignature,
                                 ULONG* pulSignLen) {
    Call call("SKF_RSASignData");
    call.Handle("hContainer", hContainer)
        .Buf("pbData", pbData)
        .Num("ulDataLen", ulDataLen)
        .Out("pbSignature", pbSignature)
        .Len("pulSignLen", pulSignLen);
    return call.Run([&]() -> ULONG {
        ContainerObj* con = FindContainer(hContainer);
        if (!con) return SAR_INVALIDHANDLEERR;
        if (!pbData || !pulSignLen) return SAR_INVALIDPARAMERR;
        WipedKey k;
        if (ULONG rc = SigningKey(*con, store::KeyType::Rsa, k.key); rc != SAR_OK) return rc;
        const ULONG size = static_cast<ULONG>(k.key.rsa.ModulusBytes());
        if (ulDataLen == 0 || static_cast<std::uint64_t>(ulDataLen) + 11 > size) return SAR_INDATALENERR;
        if (!pbSignature) {
            *pulSignLen = size;
            return SAR_OK;
        }
        if (*pulSignLen < size) {
            *pulSignLen = size;
            return SAR_BUFFER_TOO_SMALL;
        }
        Bytes sig;
        if (!RsaSignRaw(k.key.rsa, pbData, ulDataLen, sig) || sig.size() != size) return SAR_FAIL;
        std::memcpy(pbSignature, sig.data(), sig.size());
        *pulSignLen = size;
        return SAR_OK;
    });
}

// Signs the 32-byte digest e directly (the caller computed SM3(Z || M)); r and s are
// right-aligned in their 64-byte fields.
ULONG PJ_STDCALL SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature) {
    Call call("SKF_ECCSignData");
    call.Handle("hContainer", hContainer)
        .Buf("pbData", pbData)
        .Num("ulDataLen", ulDataLen)
        .Out("pSignature", pSignature, sizeof(ECCSIGNATUREBLOB));
    return call.Run([&]() -> ULONG {
        ContainerObj* con = FindContainer(hContainer);
        if (!con) return SAR_INVALIDHANDLEERR;
        if (!pbData || !pSignature) return SAR_INVALIDPARAMERR;
        WipedKey k;
        if (ULONG rc = SigningKey(*con, store::KeyType::Sm2, k.key); rc != SAR_OK) return rc;
        if (ulDataLen != 32) return SAR_INDATALENERR;
        Bytes r, s;
        if (!Sm2SignDigest(k.key.sm2, pbData, ulDataLen, r, s)) return SAR_FAIL;
        ECCSIGNATUREBLOB blob;
        std::memset(&blob, 0, sizeof blob);
        std::memcpy(blob.r + sizeof blob.r - kSm2FieldBytes, r.data(), kSm2FieldBytes);
        std::memcpy(blob.s + sizeof blob.s - kSm2FieldBytes, s.data(), kSm2FieldBytes);
        std::memcpy(pSignature, &blob, sizeof blob);
        return SAR_OK;
    });
}

// A signature that does not match is SAR_HASHNOTEQUALERR.
ULONG PJ_STDCALL SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData, ULONG ulDataLen,
                               BYTE* pbSignature, ULONG ulSignLen) {
    Call call("SKF_RSAVerify");
    call.Handle("hDev", hDev)
        .Buf("pRSAPubKeyBlob", pRSAPubKeyBlob)
        .Buf("pbData", pbData)
        .Num("ulDataLen", ulDataLen)
        .Buf("pbSignature", pbSignature)
        .Num("ulSignLen", ulSignLen);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!pRSAPubKeyBlob || !pbData || !pbSignature) return SAR_INVALIDPARAMERR;
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        Bytes n, e;
        if (!RsaFromBlob(*pRSAPubKeyBlob, n, e)) return SAR_INVALIDPARAMERR;
        if (ulSignLen != n.size() || ulDataLen == 0 || static_cast<std::uint64_t>(ulDataLen) + 11 > n.size()) {
            return SAR_INDATALENERR;
        }
        return RsaVerifyRaw(n, e, pbData, ulDataLen, pbSignature, ulSignLen) ? SAR_OK : SAR_HASHNOTEQUALERR;
    });
}

ULONG PJ_STDCALL SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData, ULONG ulDataLen,
                               ECCSIGNATUREBLOB* pSignature) {
    Call call("SKF_ECCVerify");
    call.Handle("hDev", hDev)
        .Buf("pECCPubKeyBlob", pECCPubKeyBlob)
        .Buf("pbData", pbData)
        .Num("ulDataLen", ulDataLen)
        .Buf("pSignature", pSignature);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!pECCPubKeyBlob || !pbData || !pSignature) return SAR_INVALIDPARAMERR;
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        Bytes x, y;
        if (!Sm2FromBlob(*pECCPubKeyBlob, x, y)) return SAR_INVALIDPARAMERR;
        if (ulDataLen != 32) return SAR_INDATALENERR;
        const std::size_t pad = sizeof pSignature->r - kSm2FieldBytes;
        Bytes r(pSignature->r + pad, pSignature->r + sizeof pSignature->r);
        Bytes s(pSignature->s + pad, pSignature->s + sizeof pSignature->s);
        for (std::size_t i = 0; i < pad; ++i) {
            if (pSignature->r[i] || pSignature->s[i]) return SAR_HASHNOTEQUALERR;
        }
        return Sm2VerifyDigest(x, y, pbData, ulDataLen, r, s) ? SAR_OK : SAR_HASHNOTEQUALERR;
    });
}
