// A small DER writer: just the universal types an X.509 v3 certificate needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "crypto/Bytes.h"

namespace softkey::der {

Bytes Tlv(std::uint8_t tag, const Bytes& content);
Bytes Sequence(std::initializer_list<Bytes> items);
Bytes Set(std::initializer_list<Bytes> items);
Bytes Concat(std::initializer_list<Bytes> items);

// A non-negative INTEGER from unsigned big-endian bytes (a leading 0 is added when the top bit
// is set, redundant leading zeros are dropped).
Bytes UnsignedInteger(const Bytes& value);
Bytes SmallInteger(std::uint32_t value);
Bytes Boolean(bool value);
Bytes Null();
// Dotted text such as "1.2.156.10197.1.301"; empty on malformed text and on arcs that do not
// fit 64 bits (the first two arcs together included).
Bytes Oid(const std::string& dotted);
Bytes BitString(const Bytes& content);  // no unused bits
Bytes OctetString(const Bytes& content);
Bytes Utf8String(const std::string& text);
Bytes PrintableString(const std::string& text);
Bytes Ia5String(const std::string& text);
// UTCTime up to 2049, GeneralizedTime from 2050 on, as RFC 5280 wants. Seconds since 1970
// in 64 bits: the 32-bit Windows build has a 32-bit time_t. Empty outside the years 0000 to
// 9999, which GeneralizedTime cannot write.
Bytes Time(std::int64_t unixSeconds);
constexpr std::int64_t kFirstTime = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLastTime = 253402300799;   // 9999-12-31T23:59:59Z
// [n] EXPLICIT, constructed context tag; empty for n over 30, which needs the long tag form.
Bytes Explicit(unsigned n, const Bytes& content);
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text);
// The characters PrintableString and IA5String can hold.
bool IsPrintable(const std::string& text);
bool IsIa5(const std::string& text);

}  // namespace softkey::der
