// Self-signed X.509 v3 certificates for soft key containers, written with our own DER writer so
// they come out the same on both builds: sha256WithRSAEncryption for RSA keys; SM3withSM2
// (1.2.156.10197.1.501) over an id-ecPublicKey on curve 1.2.156.10197.1.301 for SM2 keys, signed
// with the Z value of the default user ID "1234567812345678".
#pragma once

#include <cstdint>
#include <string>

#include "crypto/Bytes.h"
#include "crypto/Rsa.h"
#include "crypto/Sm2.h"

namespace softkey::cert {

struct Request {
    std::string subject;      // "CN=...,O=...": CN, O, OU, C, ST, L, emailAddress, serialNumber
    unsigned days = 3650;     // validity from notBefore
    bool encryption = false;  // key usage for encryption instead of signing
    std::int64_t notBefore = 0;  // seconds since 1970; 0: one day before now, so a slow clock
                                 // does not reject it
};

// The Name (RDNSequence) of a subject text; a comma inside a value is written "\,".
bool EncodeName(const std::string& subject, Bytes& name, std::string& error);

bool SelfSignedRsa(const RsaKey& key, const Request& request, Bytes& der, std::string& error);
bool SelfSignedSm2(const Sm2Key& key, const Request& request, Bytes& der, std::string& error);

}  // namespace softkey::cert
