// The provider's RSA work checked by a second implementation: OpenSSL natively, the system's own
// default provider (Wine's, through advapi32 and crypt32) in the Windows build. Signatures are
// taken in CryptoAPI's byte order, least significant byte first. One backend file per build.
#pragma once

#include <string>
#include <vector>

namespace pj::huada::testing {

// Which implementation checks, for messages.
const char* SecondRsaName();

// The signature is an MD5 RSA (PKCS#1 v1.5) signature over data by the key of the
// PUBLICKEYBLOB, or of the DER certificate.
bool VerifiesWithBlob(const std::vector<unsigned char>& blob, const std::string& data,
                      const std::vector<unsigned char>& signature);
bool VerifiesWithCertificate(const std::vector<unsigned char>& der, const std::string& data,
                             const std::vector<unsigned char>& signature);

// The certificate's subject key is the blob's key.
bool CertificateHoldsBlobKey(const std::vector<unsigned char>& der, const std::vector<unsigned char>& blob);

}  // namespace pj::huada::testing
