// The operating system's clocks: the high-resolution performance counter
// and the millisecond tick count that pace and feed the generator, and the
// local time zone's distance from UTC.
#pragma once

#include <cstdint>

namespace halvex::os {

// The high-resolution performance counter (steady; its unit is the
// system's own: nanoseconds on POSIX systems, QueryPerformanceCounter's
// ticks on Windows).
std::uint64_t PerformanceCounter() noexcept;
// Milliseconds of a steady clock.
std::uint64_t TickCount() noexcept;

// Hours added to UTC to get the local time now (a zone one hour east of
// UTC gives +1; summer time counts when it is in force). On Windows this
// is the negated time-zone bias with the standard or the daylight bias
// added, as the zone reports; 0 when the zone is unknown.
double LocalHoursOffsetFromGMT() noexcept;

}  // namespace halvex::os
