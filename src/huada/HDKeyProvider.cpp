// Certificate, signature and public key of file-API keys live behind their CryptoAPI provider,
// which this build does not reach yet: every such operation fails as a provider step would, and
// touches none of its outputs (a size query included, so no caller sizes a buffer for a read
// that cannot come).
#include "huada/HDKeyOperator.h"
#include "token/ResultCodes.h"

namespace pj::huada {

int CHDKeyOperator::ReadCert(unsigned char*, std::uint32_t*) { return token::kCryptoApiFailed; }

int CHDKeyOperator::GetSignature(const unsigned char*, int, unsigned char*, std::uint32_t*) {
    return token::kCryptoApiFailed;
}

int CHDKeyOperator::GetPublicKey(unsigned char*, std::uint32_t*) { return token::kCryptoApiFailed; }

int CHDKeyOperator::VerifySign(const unsigned char*, int, const unsigned char*, int, const unsigned char*, int,
                               unsigned char*) {
    return token::kCryptoApiFailed;
}

}  // namespace pj::huada
