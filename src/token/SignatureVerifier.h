// The check every signature passes before it leaves the library: it must verify under the
// public key of the certificate the key signed for. A faulty signature (a driver's or a key's
// fault, or one injected) is never handed out; a faulty RSA-CRT signature, once released, can
// reveal the private key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

namespace pj::token {

class ISignatureVerifier {
public:
    // True only when signature verifies for data under certificate's (DER) public key.
    // userId is SM2's (null and 0 for RSA).
    virtual bool Verify(platform::SignatureAlgorithm algorithm, const unsigned char* certificate,
                        std::size_t certificateLength, const unsigned char* data, std::size_t dataLength,
                        const unsigned char* signature, std::size_t signatureLength, const unsigned char* userId,
                        std::size_t userIdLength) const = 0;

protected:
    ~ISignatureVerifier() = default;
};

// Verifies with the platform's crypto.
const ISignatureVerifier& PlatformSignatureVerifier();

}  // namespace pj::token
