// The operating system's random source (getrandom on Linux,
// BCryptGenRandom on Windows), which tops up the generator's slow reseeds.
#pragma once

#include <cstddef>

namespace halvex::os {

// Fills the buffer; raises halvex::Exception "Operating system random
// source failed: ..." when the source is unavailable.
void RandomBytes(void* buffer, std::size_t count);

}  // namespace halvex::os
