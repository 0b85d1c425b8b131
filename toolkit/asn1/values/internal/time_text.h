// The text forms of ASN.1 times used by DisplayString and EditContent.
// Internal to toolkit/asn1/values.
#pragma once

#include <string>

#include "toolkit/util/date_time.h"

namespace halvex::values_detail {

// "yyyy-mm-dd hh:mm:ss"
std::u16string UTCTimeText(const TCalendarTime& time);
// "yyyy-mm-dd hh:mm:ss:zzz"
std::u16string GeneralizedTimeText(const TCalendarTime& time);

// Reads "yyyy-mm-dd", optionally followed by " hh:mm", ":ss" and a
// fraction (":zzz" in milliseconds or ".f" to ".fff" as a decimal
// fraction); "T" may stand for the blank and a final "Z" is allowed.
// False for anything else or for a date that does not exist.
bool ParseTimeText(std::u16string_view text, TCalendarTime& time);

// A UTCTime holds the years 1950 to 2049.
inline bool FitsUTCTime(const TCalendarTime& time) {
  return time.Year >= 1950 && time.Year <= 2049;
}

}  // namespace halvex::values_detail
