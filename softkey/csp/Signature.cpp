#include "csp/Signature.h"

#include <algorithm>

#include "csp/KeyBlob.h"

namespace softkey::csp {

namespace {

// DER of DigestInfo { AlgorithmIdentifier { md5 (1.2.840.113549.2.5), NULL }, OCTET STRING (16) }
// before the digest itself.
constexpr std::uint8_t kMd5DigestInfo[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                           0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

}  // namespace

Bytes SignedBlock(const Bytes& md5, bool withOid) {
    const std::size_t prefix = withOid ? sizeof(kMd5DigestInfo) : 0;
    Bytes block(prefix + md5.size());
    std::copy(std::begin(kMd5DigestInfo), std::begin(kMd5DigestInfo) + prefix, block.begin());
    std::copy(md5.begin(), md5.end(), block.begin() + static_cast<std::ptrdiff_t>(prefix));
    return block;
}

bool SignMd5(const RsaKey& key, const Bytes& md5, bool withOid, Bytes& littleEndianSignature) {
    const Bytes block = SignedBlock(md5, withOid);
    Bytes signature;
    if (!RsaSignRaw(key, block.data(), block.size(), signature)) return false;
    littleEndianSignature = Reversed(signature);
    return true;
}

bool VerifyMd5(const Bytes& n, const Bytes& e, const Bytes& md5, bool withOid, const std::uint8_t* littleEndianSignature,
               std::size_t size) {
    const Bytes block = SignedBlock(md5, withOid);
    const Bytes signature = Reversed(littleEndianSignature, size);
    return RsaVerifyRaw(n, e, block.data(), block.size(), signature.data(), signature.size());
}

}  // namespace softkey::csp
