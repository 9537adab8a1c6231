// Electronic seals in the national formats: GB/T 38540-2020 (SES_Seal version 4) and the older
// GM/T 0031-2014 (version 1). Both carry a seal's picture and name with the certificates it is
// bound to, signed by the seal maker with SM2 (SM3, user ID 1234567812345678).
//
// Natively the ASN.1 is OpenSSL's template machinery and the signatures are OpenSSL's SM2
// (EsealAsn1.cpp); the Windows build encodes and decodes with CryptoAPI and signs with libgcrypt
// (win32/EsealCryptoApi.cpp). Both write the same bytes for the same content (SM2 signatures
// aside, which are randomised) and give the same reasons (EsealLayout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sealkey::eseal {

using ByteVector = std::vector<std::uint8_t>;

// Seconds since 1970 (UTC), 64 bits on every build (a 32-bit Windows time_t ends in 2038).
using Seconds = std::int64_t;

// SM2 signature with SM3 (GM/T 0006), the only algorithm either format takes.
inline constexpr const char kSm2WithSm3Oid[] = "1.2.156.10197.1.501";

// The header's ID.
inline constexpr const char kSealHeaderId[] = "ES";

// type of SES_ESPropertyInfo.
inline constexpr long kOrganisationSeal = 1;
inline constexpr long kPersonalSeal = 2;

// certListType of version 4: the list holds certificates (2 would be their digests).
inline constexpr long kCertificateList = 1;

// What the seal says, apart from its signature. Dates are seconds since 1970 (UTC): version 4
// writes them as GeneralizedTime, version 1 as UTCTime (years 1950 to 2049 only).
struct SealContent {
    long version = 4;  // 4: GB/T 38540, 1: GM/T 0031
    std::string vid;   // the maker's vendor id
    std::string esId;  // the seal's identifier (IA5)
    long type = kOrganisationSeal;
    std::string name;  // UTF-8
    long certListType = kCertificateList;  // version 4 only
    std::vector<ByteVector> certList;      // DER certificates the seal is bound to
    Seconds createDate = 0;
    Seconds validStart = 0;
    Seconds validEnd = 0;
    std::string pictureType = "GIF";
    ByteVector picture;
    long widthMm = 0;  // printed size, millimetres
    long heightMm = 0;
};

// A seal read back: its content and what the maker put beside it.
struct SignedSeal {
    SealContent content;
    ByteVector makerCert;     // DER
    std::string signAlgorithm;  // dotted OID
    ByteVector signature;     // DER SEQUENCE { r, s }
    ByteVector signedBytes;   // exactly what the signature covers
};

enum class Outcome { Ok, Refused, Unavailable };

// Whether this build reads and writes electronic seals; false with the reason when not.
bool Available(std::string& reason);

// Checks the maker's key and certificate before anything is signed: the key (PEM) must be an
// SM2 private key, the certificate (PEM or DER) one with an SM2 public key, and the key that
// certificate's. Ok with the certificate as DER; Refused with the reason.
Outcome CheckMaker(const ByteVector& keyPem, const ByteVector& certFile, ByteVector& certDer, std::string& reason);

// Encodes the content in its version's layout and signs it with the maker's key (checked by
// CheckMaker). Refused with the reason when the content cannot be written in that layout (a
// text that is not IA5, a date UTCTime cannot hold).
Outcome WriteSeal(const SealContent& content, const ByteVector& keyPem, const ByteVector& certDer, ByteVector& seal,
                  std::string& reason);

// Reads a seal of either version (the whole input, DER). Refused with the reason when it is not
// one.
Outcome ReadSeal(const ByteVector& der, SignedSeal& seal, std::string& reason);

// Checks the maker's signature with the maker's certificate inside the seal. Ok when it holds;
// Refused with the reason when not.
Outcome CheckSignature(const SignedSeal& seal, std::string& detail);

// The subject of a DER certificate, for display; empty when it cannot be read.
std::string CertificateSubject(const ByteVector& der);

}  // namespace sealkey::eseal
