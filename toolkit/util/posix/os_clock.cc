/*
 * Reads the monotonic clock as nanoseconds and as milliseconds from an unspecified start, so the
 * counters serve for differences and not as dates, and works out the local zone's present offset
 * in hours.
 */
#include "toolkit/util/os_clock.h"

#include <time.h>

#include <chrono>

namespace halvex::os {

std::uint64_t PerformanceCounter() noexcept {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::uint64_t TickCount() noexcept {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

double LocalHoursOffsetFromGMT() noexcept {
  const time_t now = ::time(nullptr);
  tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff counts seconds east of UTC, so 19800 gives 5.5.
  return static_cast<double>(local.tm_gmtoff) / 3600.0;
}

}  // namespace halvex::os
