// Date-times and calendar records.
//
// A TDateTime counts days since 1899-12-30 00:00, with the time of day as
// the fraction of a day. Before that day the integer part counts back and
// the fraction still adds time of day: -1.25 is 1899-12-29 06:00. ASN.1
// times, certificate validity and store timestamps pass through this type;
// TCalendarTime is the broken-down record (proleptic Gregorian calendar,
// years 1 to 9999) that converts between it and text.
#pragma once

#include <cstdint>

namespace halvex {

using TDateTime = double;

struct TCalendarTime {
  std::uint16_t Year = 0;
  std::uint8_t Month = 0;   // 1..12
  std::uint8_t Day = 0;     // 1..31, within the month
  std::uint8_t Hour = 0;    // 0..23
  std::uint8_t Minute = 0;  // 0..59
  std::uint8_t Second = 0;  // 0..59
  std::uint16_t Millisecond = 0;

  friend bool operator==(const TCalendarTime&, const TCalendarTime&) = default;
};

// 28..31 for a valid month, 0 otherwise.
int DaysInMonth(int year, int month) noexcept;
// Every field within its range and the day within its month.
bool IsValidCalendarTime(const TCalendarTime& time) noexcept;

// False (value untouched) for a record that is not valid.
bool TryEncodeDateTime(const TCalendarTime& time, TDateTime& value) noexcept;
// Rounds to the nearest millisecond; false for values outside the years
// 1 to 9999 (and for NaN).
bool TryDecodeDateTime(TDateTime value, TCalendarTime& time) noexcept;

// Seconds since 1970-01-01 00:00 UTC and back (fractions kept).
TDateTime UnixTimeToDateTime(double seconds) noexcept;
double DateTimeToUnixTime(TDateTime value) noexcept;

// The current UTC time.
TDateTime UtcNow() noexcept;

}  // namespace halvex
