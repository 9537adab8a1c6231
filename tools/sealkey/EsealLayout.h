// What every build's electronic seal code shares, whichever library does its ASN.1 and SM2: the
// rules a seal's content must meet before it is written, the DER forms of its dates, and the
// reasons given when a seal, a maker or a signature is refused (the same words on every build).
#pragma once

#include <cstdint>
#include <string>

#include "EsealAsn1.h"

namespace sealkey::eseal {

// A date as the civil calendar writes it in UTC.
struct UtcParts {
    long long year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Seconds since 1970 as UTC date and time, by the calendar alone (no platform's gmtime).
UtcParts ToUtcParts(Seconds when);

// The DER of a date: GeneralizedTime "YYYYMMDDHHMMSSZ" (years 0 to 9999) or, utc, UTCTime
// "YYMMDDHHMMSSZ" (years 1950 to 2049). False, with nothing written, outside those years.
bool DerTime(Seconds when, bool utc, ByteVector& out);

// Whether every byte is IA5 (ASCII).
bool IsIa5(const std::string& text);

// Whether the content can be written in its version's layout (the version, the IA5 identifiers);
// false with the reason when not.
bool CheckWritable(const SealContent& content, std::string& reason);

// The reasons.
namespace reasons {

// Writing.
inline constexpr char kMakerKeyUnreadable[] =
    "the maker key is not a PEM private key sealkey reads (an encrypted key is not taken)";
inline constexpr char kMakerCertUnreadable[] = "the maker certificate is not an X.509 certificate (PEM or DER) sealkey reads";
inline constexpr char kMakerCertNotSm2[] =
    "the maker certificate's key is not an SM2 key: an electronic seal is signed with SM2 only";
inline constexpr char kMakerKeyMismatch[] = "the maker key is not the private key of the maker certificate";
inline constexpr char kMakerCertNoDer[] = "the maker certificate cannot be written as DER";
inline constexpr char kMakerUnreadableAgain[] = "the maker key or certificate cannot be read again";
inline constexpr char kCannotEncode[] = "the seal cannot be encoded";
inline constexpr char kCannotEncodeOrSign[] = "the seal information cannot be encoded or signed";
inline constexpr char kOwnSignatureFails[] = "the seal's signature does not verify with the maker certificate";
// rsa: the key is RSA; else it is of another kind or curve.
std::string MakerKeyNotSm2(bool rsa);
// utc: version 1's UTCTime, else version 4's GeneralizedTime.
std::string DateNotWritable(bool utc);

// Reading.
inline constexpr char kNotASeal[] =
    "it is not an electronic seal of GB/T 38540 (version 4) or GM/T 0031 (version 1) in DER";
inline constexpr char kHeaderIdNotEs[] = "its header's ID is not \"ES\"";
inline constexpr char kIntegerOutOfRange[] = "an INTEGER of it is out of range";
inline constexpr char kDateNotValid[] = "a date of it is not a valid time";
inline constexpr char kCertListTypeOutOfRange[] = "its certListType is out of range";
inline constexpr char kInfoNotEncodable[] = "its seal information cannot be encoded again";
inline constexpr char kSignedPartNotEncodable[] = "its signed part cannot be encoded again";
// The header's version does not fit the layout the seal is in (4 or 1).
std::string VersionNotLayout(long headerVersion, long layout);

// The maker's signature.
std::string AlgorithmNotSm2(const std::string& oid);
inline constexpr char kSealCertUnreadable[] = "the maker certificate in the seal is not an X.509 certificate";
inline constexpr char kSealCertNotSm2[] = "the maker certificate's key is not an SM2 key";
inline constexpr char kSignatureMismatch[] =
    "the maker's signature does not match the seal with the maker certificate's key";
inline constexpr char kSignatureValid[] =
    "SM2 with SM3 and user ID 1234567812345678, checked with the maker certificate in the seal";

}  // namespace reasons

}  // namespace sealkey::eseal
