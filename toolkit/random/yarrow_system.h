// What the Yarrow generator needs of the machine: a high-resolution
// counter mixed into every pool input and reseed iteration, a millisecond
// tick count and a sleep for pacing reseeds, and the operating system's
// random source, which tops up every slow reseed.
//
// TYarrowSystem bundles these so a test can replace them with fixed values
// and make pool inputs, reseed blocks, keys and output reproducible.
// SystemYarrowSystem() is the real machine and what the generator uses
// unless told otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex {

class TYarrowSystem {
 public:
  virtual ~TYarrowSystem() = default;
  // The high-resolution performance counter (toolkit/util/os_clock.h).
  virtual std::uint64_t PerformanceCounter() = 0;
  // Milliseconds of a steady clock.
  virtual std::uint64_t TickCount() = 0;
  // Sleeps; 0 only yields the processor.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // Fills a buffer from the operating system's random source; throws
  // halvex::Exception when it is unavailable.
  virtual void OsRandom(void* buffer, std::size_t count) = 0;
};

// The machine, through the toolkit's operating-system seam
// (toolkit/util/os_clock.h, os_random.h).
TYarrowSystem& SystemYarrowSystem() noexcept;

}  // namespace halvex
