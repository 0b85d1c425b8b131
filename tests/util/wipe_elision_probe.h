// Functions whose heap block is wiped and then freed at once (see
// wipe_elision_probe.cc).
#pragma once

#include <cstddef>

namespace halvex::testing {

// A block of size bytes, filled, wiped with WipeMemory, released.
void WipeBlockBeforeRelease(std::size_t size);
// A string of size characters, wiped with WipeString, released.
void WipeStringBeforeRelease(std::size_t size);

}  // namespace halvex::testing
