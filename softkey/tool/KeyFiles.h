// Key pairs and certificates made elsewhere, read for import into a container: PEM or DER, the
// forms OpenSSL and most tools write.
//   private keys: PKCS#8 PrivateKeyInfo ("PRIVATE KEY"), PKCS#1 RSAPrivateKey ("RSA PRIVATE
//                 KEY"), SEC 1 ECPrivateKey on the SM2 curve ("EC PRIVATE KEY", or "SM2 PRIVATE
//                 KEY" as OpenSSL 3 labels it); unencrypted
//   certificates: X.509 ("CERTIFICATE")
// Everything in a file is checked before anything is kept: lengths within their parents, the
// key's parts making one working key, the certificate's public key being the key's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/Bytes.h"
#include "store/Store.h"

namespace softkey::keyfiles {

// The DER inside a PEM block with one of the labels (the first such block), or the bytes
// themselves when they are not PEM. False with the reason for a PEM block that is damaged,
// encrypted or of another label.
bool PemOrDer(const Bytes& file, std::initializer_list<const char*> labels, Bytes& der, std::string& error);

// A private key file as a key pair of the store (RSA of 1024 or 2048 bits, or SM2). An SM2 key
// whose file holds no public point takes it from certificate (DER) when given.
bool ReadPrivateKey(const Bytes& file, const Bytes* certificate, store::KeyPair& key, std::string& error);

// A certificate file as DER: one SEQUENCE, nothing after it.
bool ReadCertificate(const Bytes& file, Bytes& der, std::string& error);

// The certificate's public key, as the store keeps public keys.
bool CertificatePublicKey(const Bytes& der, store::PublicKey& key, std::string& error);

// Whether the certificate is the key's: its public key equals the pair's public half.
bool CertificateMatches(const Bytes& der, const store::KeyPair& key, std::string& error);

}  // namespace softkey::keyfiles
