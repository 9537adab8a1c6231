// The dates of a seal entry and how they compare: texts of the form year-month-day (a seal time
// may carry a time of day after the date), brought to YYYY-MM-DD so that a byte-wise comparison
// of their first ten characters orders them by date.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Platform.h"

namespace pj::huada {

// The characters of a date that take part in a comparison.
constexpr std::size_t kComparedDateLength = 10;

// The date text of a field of width bytes (read up to its first NUL, never past width) with a
// one-digit month and a one-digit day padded with a 0, the rest kept as it is; the result is cut
// to width. A text that does not begin with digits, '-', one or two digits, '-', one or two
// digits (and then its end or something other than a digit) is not a date and stays as it is.
//   "2026-1-5" -> "2026-01-05"    "2026-3-9 10:00:00" -> "2026-03-09 10:00:00"
std::string NormaliseSealDate(const char* text, std::size_t width);

// The local time as "%d-%02d-%02d %02d:%02d:%02d".
std::string LocalTimeText(const platform::LocalTime& time);

// strncmp over the first kComparedDateLength characters, stopping at a NUL: below 0, 0, above 0.
int CompareDates(const std::string& left, const std::string& right);

}  // namespace pj::huada
