// Byte strings of the message encodings and their conversion to and from
// integers (OS2IP / I2OSP). Every encoding buffer is a TIFOctets, whose
// storage is wiped whenever it is released, on error paths too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/util/wiping_allocator.h"

namespace halvex {

using TIFOctets = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// F = the bytes read as an unsigned big-endian number.
void IFOctetsToInteger(const TIFOctets& Bytes, PMPInteger& F);

// F written unsigned big-endian into exactly Length bytes; false when F is
// negative or does not fit.
bool IFIntegerToOctets(PMPInteger F, std::size_t Length, TIFOctets& Bytes);

// Length random bytes from the process's random source (the global
// generator); error "Must call CreateGlobalYarrow." when none is installed.
void IFRandomOctets(std::uint8_t* Out, std::size_t Length);

}  // namespace halvex
