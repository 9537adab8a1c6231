// A family's raw signing entry: signs caller data with the signing key of the key that is
// plugged in. Families that sign otherwise (through a CryptoAPI provider) offer none.
#pragma once

#include <cstdint>

namespace pj::token {

// Room a raw signature gets.
constexpr std::uint32_t kRawSignatureCapacity = 1024;

class IRawSigner {
public:
    // Signs data into signature (kRawSignatureCapacity bytes), setting *signatureLength. pin, when
    // not null, is presented as the user PIN before the signing key is chosen, and only to the
    // key whose serial is pinKeySerial (what PinKeySerial told when the PIN was verified): on any
    // other key, or without a serial, the signing fails and the key never sees the PIN, which
    // would cost it a try. The PIN is never traced. Leaves the key disconnected, whatever
    // succeeded.
    virtual bool SignRaw(const unsigned char* data, std::uint32_t dataLength, const char* pin,
                         const char* pinKeySerial, unsigned char* signature, std::uint32_t* signatureLength) = 0;
    // As SignRaw, for an SM2 key's 32-byte e that the caller computed (SM3 over Z and the
    // message): the key signs e as given and the signature is checked over it. Fails on a key
    // that signs with RSA, and for anything but 32 bytes.
    virtual bool SignSm2Digest(const unsigned char* e, std::uint32_t eLength, const char* pin, const char* pinKeySerial,
                               unsigned char* signature, std::uint32_t* signatureLength) = 0;
    // The serial of the key that accepted the last PIN this operator's VerifyUserKeyPin presented,
    // read on the same connection; empty before any.
    virtual const char* PinKeySerial() const = 0;

protected:
    ~IRawSigner() = default;
};

}  // namespace pj::token
