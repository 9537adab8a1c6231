/*
 * Checks a container against the store and converts public keys between the store's form and the
 * fixed-size blobs of the SKF interface. The container entries call LoadContainer first, then
 * PublicKeyBlob for an export. RsaFromBlob and Sm2FromBlob go the other way, for keys a caller
 * passes in. No state is kept here: results go to the caller's reference arguments and count only
 * on success.
 */
#include "driver/Keys.h"

#include <cstring>

#include "driver/Presence.h"

namespace softkey::driver {

using namespace pj::skf;

ULONG LoadContainer(const ContainerObj& con, store::ContainerRecord& rec) {
    // CheckApp goes first so a missing device or application keeps its own code; only a failure to
    // load the container itself becomes SAR_FAIL.
    if (ULONG rc = CheckApp(*con.app); rc != SAR_OK) return rc;
    if (StoreOf(*con.app->dev).LoadContainer(con.app->dev->name, con.app->name, con.name, rec) != store::Status::Ok) {
        return SAR_FAIL;
    }
    return SAR_OK;
}

bool PublicKeyBlob(const store::PublicKey& key, Bytes& blob) {
    if (key.type == store::KeyType::Rsa) {
        RSAPUBLICKEYBLOB b;
        std::memset(&b, 0, sizeof b);
        Bytes n, e;
        if (!FitBigEndian(key.n, sizeof b.Modulus, n) || !FitBigEndian(key.e, sizeof b.PublicExponent, e)) {
            return false;
        }
        // Only the modulus is filled in, which is enough to derive the bit length.
        RsaKey bits{key.n, {}, {}, {}, {}, {}};
        b.AlgID = kSgdRsa;
        b.BitLen = bits.Bits();
        std::memcpy(b.Modulus, n.data(), n.size());
        std::memcpy(b.PublicExponent, e.data(), e.size());
        blob.assign(reinterpret_cast<const std::uint8_t*>(&b), reinterpret_cast<const std::uint8_t*>(&b) + sizeof b);
        return true;
    }
    if (key.type == store::KeyType::Sm2) {
        ECCPUBLICKEYBLOB b;
        std::memset(&b, 0, sizeof b);
        if (key.x.size() != kSm2FieldBytes || key.y.size() != kSm2FieldBytes) return false;
        b.BitLen = 256;
        // The coordinate goes at the end of its field: 32 bytes in a field of 64 start at offset
        // 32, and the memset leaves the leading half zero.
        std::memcpy(b.XCoordinate + sizeof b.XCoordinate - kSm2FieldBytes, key.x.data(), kSm2FieldBytes);
        std::memcpy(b.YCoordinate + sizeof b.YCoordinate - kSm2FieldBytes, key.y.data(), kSm2FieldBytes);
        blob.assign(reinterpret_cast<const std::uint8_t*>(&b), reinterpret_cast<const std::uint8_t*>(&b) + sizeof b);
        return true;
    }
    return false;
}

bool RsaFromBlob(const RSAPUBLICKEYBLOB& blob, Bytes& n, Bytes& e) {
    if (blob.BitLen < 512 || blob.BitLen > MAX_RSA_MODULUS_LEN * 8 || blob.BitLen % 8 != 0) return false;
    const std::size_t bytes = blob.BitLen / 8;
    // The modulus is right-aligned: for 1024 bits, bytes is 128 and the copy starts at offset 256
    // - 128 = 128.
    n.assign(blob.Modulus + sizeof blob.Modulus - bytes, blob.Modulus + sizeof blob.Modulus);
    e.assign(blob.PublicExponent, blob.PublicExponent + sizeof blob.PublicExponent);
    // A zero top byte would mean the modulus is shorter than BitLen claims.
    return n[0] != 0;
}

bool Sm2FromBlob(const ECCPUBLICKEYBLOB& blob, Bytes& x, Bytes& y) {
    if (blob.BitLen != 256) return false;
    const std::size_t pad = sizeof blob.XCoordinate - kSm2FieldBytes;
    // Both fields share one pad length, so a single loop checks that neither coordinate has a
    // non-zero byte above its low 32.
    for (std::size_t i = 0; i < pad; ++i) {
        if (blob.XCoordinate[i] || blob.YCoordinate[i]) return false;
    }
    x.assign(blob.XCoordinate + pad, blob.XCoordinate + sizeof blob.XCoordinate);
    y.assign(blob.YCoordinate + pad, blob.YCoordinate + sizeof blob.YCoordinate);
    return true;
}

}  // namespace softkey::driver
