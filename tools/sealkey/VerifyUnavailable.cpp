// A build without a crypto library for the signature arithmetic.
#include "Crypto.h"

namespace sealkey {

Verdict VerifySignature(const ByteVector&, const ByteVector&, const ByteVector&, std::string& detail) {
    detail = "this sealkey was built without a crypto library for signature checks";
    return Verdict::Unavailable;
}

Verdict VerifyMd5RsaSignature(const ByteVector&, const ByteVector&, const ByteVector&, std::string& detail) {
    detail = "this sealkey was built without a crypto library for signature checks";
    return Verdict::Unavailable;
}

}  // namespace sealkey
