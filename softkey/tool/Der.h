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
// Dotted text such as "1.2.156.10197.1.301"; empty on malformed text.
Bytes Oid(const std::string& dotted);
Bytes BitString(const Bytes& content);  // no unused bits
Bytes OctetString(const Bytes& content);
Bytes Utf8String(const std::string& text);
Bytes PrintableString(const std::string& text);
Bytes Ia5String(const std::string& text);
// UTCTime up to 2049, GeneralizedTime from 2050 on, as RFC 5280 wants. Seconds since 1970
// in 64 bits: the 32-bit Windows build has a 32-bit time_t.
Bytes Time(std::int64_t unixSeconds);
// [n] EXPLICIT, constructed context tag.
Bytes Explicit(unsigned n, const Bytes& content);

}  // namespace softkey::der
