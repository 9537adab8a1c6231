#include "csp/KeyBlob.h"

#include <iterator>

#include "platform/cryptoapi/CryptoProvider.h"

namespace softkey::csp {

using namespace pj::platform::cryptoapi;

namespace {

constexpr std::size_t kHeaderSize = sizeof(BlobHeader) + sizeof(RsaPubKey);
constexpr std::uint32_t kMinBits = 512;
constexpr std::uint32_t kMaxBits = 16384;

void PutLe(Bytes& out, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetLe(const unsigned char* data, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) value = (value << 8) | data[i - 1];
    return value;
}

Bytes StripLeadingZeros(Bytes value) {
    std::size_t start = 0;
    while (start < value.size() && value[start] == 0) ++start;
    value.erase(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(start));
    return value;
}

}  // namespace

Bytes Reversed(const std::uint8_t* data, std::size_t size) {
    return Bytes(std::make_reverse_iterator(data + size), std::make_reverse_iterator(data));
}

bool WritePublicKeyBlob(const Bytes& n, const Bytes& e, AlgId algorithm, Bytes& blob) {
    const Bytes modulus = StripLeadingZeros(n);
    const Bytes exponent = StripLeadingZeros(e);
    if (modulus.empty() || exponent.empty() || exponent.size() > 4) return false;
    std::uint32_t pubexp = 0;
    for (std::uint8_t byte : exponent) pubexp = (pubexp << 8) | byte;
    blob.clear();
    blob.reserve(kHeaderSize + modulus.size());
    PutLe(blob, PUBLICKEYBLOB, 1);
    PutLe(blob, CUR_BLOB_VERSION, 1);
    PutLe(blob, 0, 2);
    PutLe(blob, algorithm, 4);
    PutLe(blob, kRsaPublicMagic, 4);
    PutLe(blob, static_cast<std::uint32_t>(modulus.size() * 8), 4);
    PutLe(blob, pubexp, 4);
    const Bytes little = Reversed(modulus);
    blob.insert(blob.end(), little.begin(), little.end());
    return true;
}

std::uint32_t ReadPublicKeyBlob(const unsigned char* data, std::uint32_t size, Bytes& n, Bytes& e) {
    if (data == nullptr || size < sizeof(BlobHeader)) return NTE_BAD_DATA;
    if (data[0] != PUBLICKEYBLOB) return NTE_BAD_TYPE;
    if (data[1] != CUR_BLOB_VERSION) return NTE_BAD_VER;
    const AlgId algorithm = GetLe(data + 4, 4);
    if (algorithm != CALG_RSA_SIGN && algorithm != CALG_RSA_KEYX) return NTE_BAD_ALGID;
    if (size < kHeaderSize) return NTE_BAD_DATA;
    const unsigned char* rsa = data + sizeof(BlobHeader);
    const std::uint32_t magic = GetLe(rsa, 4);
    const std::uint32_t bits = GetLe(rsa + 4, 4);
    const std::uint32_t pubexp = GetLe(rsa + 8, 4);
    if (magic != kRsaPublicMagic || bits % 8 != 0 || bits < kMinBits || bits > kMaxBits) return NTE_BAD_DATA;
    if (size - kHeaderSize < bits / 8) return NTE_BAD_DATA;
    if (pubexp < 3 || pubexp % 2 == 0) return NTE_BAD_DATA;
    const unsigned char* modulus = data + kHeaderSize;
    if (modulus[0] % 2 == 0) return NTE_BAD_DATA;  // the least significant byte: an RSA modulus is odd
    n = StripLeadingZeros(Reversed(modulus, bits / 8));
    e.clear();
    for (int shift = 24; shift >= 0; shift -= 8) e.push_back(static_cast<std::uint8_t>(pubexp >> shift));
    e = StripLeadingZeros(e);
    return 0;
}

}  // namespace softkey::csp
