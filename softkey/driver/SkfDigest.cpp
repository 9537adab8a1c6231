// Digests. SKF_DigestInit with SGD_SM3 and a public key starts the digest with the Z value of
// GM/T 0009 for that key and ID, so DigestFinal yields e = SM3(Z || M), ready for ECCSignData.
// The hash handle ends with a successful DigestFinal or Digest (none of the 38 entries closes
// handles) or with the device connection.
#include <cstring>

#include "crypto/Hash.h"
#include "crypto/Sm2.h"
#include "driver/Call.h"
#include "driver/Exports.h"
#include "driver/Keys.h"
#include "driver/Presence.h"

using namespace softkey;
using namespace pj::skf;
using namespace softkey::driver;

namespace {

// 0x1FFF is 8191 bytes, or 65528 bits, which fits 16 bits; 8192 bytes would be 65536 bits and
// would not.
constexpr ULONG kMaxId = 0x1FFF;  // ENTL is the ID's length in bits in 16 bits

// Common end of SKF_DigestFinal and SKF_Digest. The caller must have checked outLen for null.
// After a successful copy the hash object is gone, so hash must not be used once this returns; a
// size query or a short buffer leaves it open.
ULONG Finish(HashObj& hash, BYTE* out, ULONG* outLen) {
    const ULONG size = static_cast<ULONG>(HashSize(hash.digest.alg()));
    if (!out) {
        *outLen = size;
        return SAR_OK;
    }
    if (*outLen < size) {
        *outLen = size;
        return SAR_BUFFER_TOO_SMALL;
    }
    // Finalised only once the buffer is known to be large enough, so a caller told
    // SAR_BUFFER_TOO_SMALL can try again on the same digest.
    Bytes value = hash.digest.Final();
    if (value.size() != size) return SAR_HASHERR;
    std::memcpy(out, value.data(), size);
    *outLen = size;
    // Destroys the object hash refers to, so it comes last, after the value has been copied out.
    Handles().Close(&hash);
    return SAR_OK;
}

}  // namespace

// Creates the hash object under the device, so disconnecting the device closes it. The algorithm
// is settled before the device is checked, so an unsupported one is reported even if the key is
// gone.
ULONG PJ_STDCALL SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey, BYTE* pucID, ULONG ulIDLen,
                                HANDLE* phHash) {
    Call call("SKF_DigestInit");
    call.Handle("hDev", hDev)
        .Hex("ulAlgID", ulAlgID)
        .Buf("pPubKey", pPubKey)
        .Buf("pucID", pucID)
        .Num("ulIDLen", ulIDLen)
        .Buf("phHash", phHash);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!phHash) return SAR_INVALIDPARAMERR;
        *phHash = nullptr;
        HashAlg alg;
        if (ulAlgID == SGD_SM3) alg = HashAlg::Sm3;
        else if (ulAlgID == SGD_SHA1) alg = HashAlg::Sha1;
        else if (ulAlgID == SGD_SHA256) alg = HashAlg::Sha256;
        else return SAR_NOTSUPPORTYETERR;
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        Digest digest(alg);
        if (!digest.valid()) return SAR_HASHOBJERR;
        // Z is added only for SM3 with a key. Without a key SM3 is a plain digest, and for SHA-1
        // and SHA-256 the key and ID are ignored.
        if (alg == HashAlg::Sm3 && pPubKey) {
            Bytes x, y;
            if (!Sm2FromBlob(*pPubKey, x, y) || !pucID || ulIDLen == 0 || ulIDLen > kMaxId) {
                return SAR_INVALIDPARAMERR;
            }
            Bytes z = Sm2Z(x, y, pucID, ulIDLen);
            if (z.empty()) return SAR_HASHERR;
            // Z has to go in before any message data, which is why it is fed here and not at the
            // end.
            digest.Update(z.data(), z.size());
        }
        *phHash = Handles().Add(std::make_unique<HashObj>(dev, std::move(digest)));
        return SAR_OK;
    });
}

ULONG PJ_STDCALL SKF_DigestUpdate(HANDLE hHash, BYTE* pbData, ULONG ulDataLen) {
    Call call("SKF_DigestUpdate");
    call.Handle("hHash", hHash).Buf("pbData", pbData).Num("ulDataLen", ulDataLen);
    return call.Run([&]() -> ULONG {
        HashObj* hash = FindHash(hHash);
        if (!hash) return SAR_INVALIDHANDLEERR;
        // A null pointer is accepted with length 0, so an empty piece is not an error.
        if (!pbData && ulDataLen) return SAR_INVALIDPARAMERR;
        hash->digest.Update(pbData, ulDataLen);
        return SAR_OK;
    });
}

ULONG PJ_STDCALL SKF_DigestFinal(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen) {
    Call call("SKF_DigestFinal");
    call.Handle("hHash", hHash).Out("pHashData", pHashData).Len("pulHashLen", pulHashLen);
    return call.Run([&]() -> ULONG {
        HashObj* hash = FindHash(hHash);
        if (!hash) return SAR_INVALIDHANDLEERR;
        if (!pulHashLen) return SAR_INVALIDPARAMERR;
        return Finish(*hash, pHashData, pulHashLen);
    });
}

// One shot: a size query (null output) leaves the digest untouched.
ULONG PJ_STDCALL SKF_Digest(HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData, ULONG* pulHashLen) {
    Call call("SKF_Digest");
    call.Handle("hHash", hHash)
        .Buf("pbData", pbData)
        .Num("ulDataLen", ulDataLen)
        .Buf("pbHashData", pbHashData)
        .Len("pulHashLen", pulHashLen);
    return call.Run([&]() -> ULONG {
        HashObj* hash = FindHash(hHash);
        if (!hash) return SAR_INVALIDHANDLEERR;
        if (!pulHashLen || (!pbData && ulDataLen)) return SAR_INVALIDPARAMERR;
        // The data goes in only when Finish will produce the value. For SM3, a call with room for
        // 16 bytes feeds nothing and is told 32; the repeated call then hashes the data once, not
        // twice. Data from earlier SKF_DigestUpdate calls stays in front of it.
        if (pbHashData && *pulHashLen >= HashSize(hash->digest.alg())) hash->digest.Update(pbData, ulDataLen);
        return Finish(*hash, pbHashData, pulHashLen);
    });
}
