/*
 * Turns a seal's dates into DER elements, checks its content before it is encoded, and words the
 * refusals that depend on a value. DerTime takes its calendar fields from ToUtcParts, which is
 * plain integer arithmetic. CheckWritable looks at the version and the identifiers only; a date
 * out of range shows when DerTime returns false. Nothing here keeps state between calls.
 */
#include "EsealLayout.h"

#include <cstdio>
#include <utility>

namespace sealkey::eseal {

UtcParts ToUtcParts(Seconds when) {
    // Days since 1970 to the civil date (the proleptic Gregorian calendar, eras of 400 years).
    const long long seconds = static_cast<long long>(when);
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder and is
    // moved back a day: -1 gives day -1 and second 86399, which is 1969-12-31 23:59:59.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, which puts the leap day at the end of its year. Time 0
    // becomes day 719468: era 4, day 135080 of it, year 369, day 306, month index 10. That is 1
    // January, and the year is 369 + 1600 + 1 = 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    UtcParts parts;
    parts.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    parts.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    parts.year = yearOfEra + era * 400 + (parts.month <= 2 ? 1 : 0);
    parts.hour = static_cast<int>(rest / 3600);
    parts.minute = static_cast<int>(rest / 60 % 60);
    parts.second = static_cast<int>(rest % 60);
    return parts;
}

bool DerTime(Seconds when, bool utc, ByteVector& out) {
    // No CryptoAPI encoder writes these forms exactly (X509_CHOICE_OF_TIME picks the type by the
    // year, PKCS_UTC_TIME writes 2050 as "50"), so the one primitive element is written here:
    // the universal tag (23 UTCTime, 24 GeneralizedTime), the length (short form) and the
    // digits, seconds always present, Z for UTC, no fraction (the DER rules for both types).
    const UtcParts parts = ToUtcParts(when);
    // UTCTime keeps two digits of the year, so 2050 would read back as 1950. The check comes
    // before out is cleared, so a refusal leaves the caller's bytes as they were.
    if (utc ? (parts.year < 1950 || parts.year > 2049) : (parts.year < 0 || parts.year > 9999)) return false;
    char digits[20];
    const int length =
        utc ? std::snprintf(digits, sizeof(digits), "%02d%02d%02d%02d%02d%02dZ", static_cast<int>(parts.year % 100),
                            parts.month, parts.day, parts.hour, parts.minute, parts.second)
            : std::snprintf(digits, sizeof(digits), "%04d%02d%02d%02d%02d%02dZ", static_cast<int>(parts.year),
                            parts.month, parts.day, parts.hour, parts.minute, parts.second);
    if (length != (utc ? 13 : 15)) return false;
    out.clear();
    out.push_back(utc ? 0x17 : 0x18);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), digits, digits + length);
    return true;
}

bool IsIa5(const std::string& text) {
    for (char c : text) {
        // The cast matters where char is signed: a byte such as 0xE4 would be negative there and
        // pass. An empty text passes.
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    }
    return true;
}

bool CheckWritable(const SealContent& content, std::string& reason) {
    if (content.version != 4 && content.version != 1) {
        reason = "the version is 4 (GB/T 38540) or 1 (GM/T 0031)";
        return false;
    }
    const std::pair<const std::string*, const char*> identifiers[] = {
        {&content.vid, "Vid"}, {&content.esId, "esID"}, {&content.pictureType, "picture type"}};
    // The first field that fails gives the reason. The seal's name is not in the list because it
    // is UTF-8.
    for (const auto& [text, field] : identifiers) {
        if (!IsIa5(*text)) {
            reason = std::string("the ") + field + " is not IA5 (ASCII) text, which the seal's identifiers are";
            return false;
        }
    }
    return true;
}

namespace reasons {

std::string MakerKeyNotSm2(bool rsa) {
    return std::string("the maker key is ") + (rsa ? "an RSA key" : "not an SM2 key") +
           ": an electronic seal is signed with SM2 only";
}

std::string DateNotWritable(bool utc) {
    return utc ? "a date of the seal lies outside 1950 to 2049, which version 1 (UTCTime) cannot write; use --version 4"
               : "a date of the seal cannot be written as GeneralizedTime";
}

std::string VersionNotLayout(long headerVersion, long layout) {
    if (layout == 4) {
        return "its header says version " + std::to_string(headerVersion) + " in the layout of version 4 (GB/T 38540)";
    }
    return "its header says version " + std::to_string(headerVersion) + " in the layout of version 1 (GM/T 0031)";
}

std::string AlgorithmNotSm2(const std::string& oid) {
    return "the signature algorithm is " + oid + ", not SM2 with SM3 (" + kSm2WithSm3Oid + ")";
}

}  // namespace reasons

}  // namespace sealkey::eseal
