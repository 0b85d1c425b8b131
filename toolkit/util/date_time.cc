/*
 * Converts between calendar records, TDateTime day counts and Unix seconds. Conversions pass
 * through a linear count of days since 1899-12-30, because a negative TDateTime does not run in
 * step with time; ToLinearDays and FromLinearDays translate at the edges. Whole days go through
 * DaysFromCivil and its inverse CivilFromDays, while the time of day is worked out in
 * milliseconds.
 */
#include "toolkit/util/date_time.h"

#include <chrono>
#include <cmath>

namespace halvex {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr std::int64_t kUnixEpochDay = 25569;  // 1970-01-01 as a TDateTime

bool IsLeap(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1899-12-30 of a civil date (Gregorian, any year).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) noexcept {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + kUnixEpochDay;
}

void CivilFromDays(std::int64_t days, std::int64_t& y, int& m, int& d) noexcept {
  const std::int64_t z = days - kUnixEpochDay + 719468;
  // Biasing a negative z makes the truncating division round down, so doe stays within 0..146096,
  // the days of one 400-year cycle.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

int DaysInMonth(int year, int month) noexcept {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool IsValidCalendarTime(const TCalendarTime& t) noexcept {
  return t.Year >= 1 && t.Year <= 9999 && t.Day >= 1 && t.Day <= DaysInMonth(t.Year, t.Month) &&
         t.Hour <= 23 && t.Minute <= 59 && t.Second <= 59 && t.Millisecond <= 999;
}

namespace {

// The date-time as a plain count of days (negative values carry their time
// of day forward from midnight, so they are not a linear count themselves).
double ToLinearDays(TDateTime value) noexcept {
  if (value >= 0) return value;
  const double day = std::trunc(value);
  // -1.25 gives -1 + 0.25 = -0.75, three quarters of a day before the epoch; FromLinearDays turns
  // -0.75 back into -1 - 0.25 = -1.25.
  return day + (day - value);
}

TDateTime FromLinearDays(double days) noexcept {
  if (days >= 0) return days;
  const double day = std::floor(days);
  return day - (days - day);
}

}  // namespace

bool TryEncodeDateTime(const TCalendarTime& t, TDateTime& value) noexcept {
  if (!IsValidCalendarTime(t)) return false;
  const double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Millisecond;
  const auto day = static_cast<double>(DaysFromCivil(t.Year, t.Month, t.Day));
  value = FromLinearDays(day + ms / kMillisecondsPerDay);
  return true;
}

bool TryDecodeDateTime(TDateTime value, TCalendarTime& t) noexcept {
  const double days = ToLinearDays(value);
  // 0001-01-01 .. 9999-12-31 23:59:59.999
  if (!(days >= -693594.0 && days < 2958466.0)) return false;
  const std::int64_t total = std::llround(days * kMillisecondsPerDay);
  std::int64_t day = total / 86400000;
  std::int64_t ms = total % 86400000;
  // Division truncates toward zero, so a negative remainder borrows a day: -0.75 days is -64800000
  // ms, which becomes day -1 with 21600000 ms, or 06:00.
  if (ms < 0) {
    ms += 86400000;
    --day;
  }
  std::int64_t y;
  int m, d;
  CivilFromDays(day, y, m, d);
  // Rounding can carry a value just under the upper limit into year 10000; testing before the
  // fields are written leaves t untouched.
  if (y < 1 || y > 9999) return false;
  t.Year = static_cast<std::uint16_t>(y);
  t.Month = static_cast<std::uint8_t>(m);
  t.Day = static_cast<std::uint8_t>(d);
  t.Hour = static_cast<std::uint8_t>(ms / 3600000);
  t.Minute = static_cast<std::uint8_t>(ms / 60000 % 60);
  t.Second = static_cast<std::uint8_t>(ms / 1000 % 60);
  t.Millisecond = static_cast<std::uint16_t>(ms % 1000);
  return true;
}

TDateTime UnixTimeToDateTime(double seconds) noexcept {
  return FromLinearDays(seconds / 86400.0 + static_cast<double>(kUnixEpochDay));
}

double DateTimeToUnixTime(TDateTime value) noexcept {
  return (ToLinearDays(value) - static_cast<double>(kUnixEpochDay)) * 86400.0;
}

TDateTime UtcNow() noexcept {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  return UnixTimeToDateTime(duration<double>(since_epoch).count());
}

}  // namespace halvex
