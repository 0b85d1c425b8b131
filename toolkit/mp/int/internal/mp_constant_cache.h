// The Montgomery constants of the moduli used last, kept per thread, so
// that verifying many signatures under one public key computes R mod M and
// R^2 mod M once. Internal to toolkit/mp; public moduli only (the entries
// are not wiped as secrets would be).
//
// A blob is a run of 64-bit words whose layout the caller defines; the tag
// tells apart the forms of one modulus (kernel, working length, radix).
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::mp_cache {

// The blob stored for (Tag, Modulus) on this thread, or null. The pointer
// stays valid until the next Store on this thread.
const std::vector<std::uint64_t>* Find(std::uint32_t Tag, PMPInteger Modulus);
// Keeps the blob, replacing the entry used longest ago when full.
void Store(std::uint32_t Tag, PMPInteger Modulus, std::vector<std::uint64_t> Blob);

}  // namespace halvex::mp_cache
