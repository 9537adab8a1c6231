// A build without OpenSSL (the Windows build links libgcrypt for its signature checks, which has
// no ASN.1 encoder): electronic seals are neither written nor read there.
#include "EsealAsn1.h"

namespace sealkey::eseal {

namespace {

const char kReason[] = "electronic seals (export-seal, verify-seal) are not available in this build of sealkey: "
                       "it has no ASN.1 library for their structures; use the native build";

}  // namespace

bool Available(std::string& reason) {
    reason = kReason;
    return false;
}

Outcome CheckMaker(const ByteVector&, const ByteVector&, ByteVector&, std::string& reason) {
    reason = kReason;
    return Outcome::Unavailable;
}

Outcome WriteSeal(const SealContent&, const ByteVector&, const ByteVector&, ByteVector&, std::string& reason) {
    reason = kReason;
    return Outcome::Unavailable;
}

Outcome ReadSeal(const ByteVector&, SignedSeal&, std::string& reason) {
    reason = kReason;
    return Outcome::Unavailable;
}

Outcome CheckSignature(const SignedSeal&, std::string& detail) {
    detail = kReason;
    return Outcome::Unavailable;
}

std::string CertificateSubject(const ByteVector&) { return {}; }

}  // namespace sealkey::eseal
