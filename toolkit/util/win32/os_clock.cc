#include "toolkit/util/os_clock.h"

#include <windows.h>

namespace halvex::os {

std::uint64_t PerformanceCounter() noexcept {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart);
}

std::uint64_t TickCount() noexcept { return ::GetTickCount64(); }

double LocalHoursOffsetFromGMT() noexcept {
  // UTC = local time + bias (minutes); the daylight bias is added while
  // summer time is in force, the standard bias otherwise.
  TIME_ZONE_INFORMATION zone{};
  LONG bias = 0;
  switch (::GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD: bias = zone.Bias + zone.StandardBias; break;
    case TIME_ZONE_ID_DAYLIGHT: bias = zone.Bias + zone.DaylightBias; break;
    case TIME_ZONE_ID_UNKNOWN: bias = zone.Bias; break;
    default: return 0;
  }
  return -static_cast<double>(bias) / 60.0;
}

}  // namespace halvex::os
