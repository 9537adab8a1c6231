/*
 * Passes each signature check to the platform's crypto and returns its answer unchanged, through
 * one stateless object that callers share.
 */
#include "token/SignatureVerifier.h"

namespace pj::token {

namespace {

class PlatformVerifier final : public ISignatureVerifier {
public:
    bool Verify(platform::SignatureAlgorithm algorithm, const unsigned char* certificate, std::size_t certificateLength,
                const unsigned char* data, std::size_t dataLength, const unsigned char* signature,
                std::size_t signatureLength, const unsigned char* userId, std::size_t userIdLength) const override {
        // Filled by position: swapping the data and signature pairs would still compile.
        platform::SignatureCheck check{algorithm, certificate, certificateLength, data,         dataLength,
                                       signature, signatureLength,   userId,      userIdLength};
        return platform::VerifySignature(check);
    }
};

}  // namespace

const ISignatureVerifier& PlatformSignatureVerifier() {
    // Built on the first call, even when threads race, so the returned reference stays valid until
    // program exit.
    static const PlatformVerifier verifier;
    return verifier;
}

}  // namespace pj::token
