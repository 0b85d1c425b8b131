// Division of little-endian 32-bit limb magnitudes (Knuth's algorithm D)
// with a divisor prepared once, so repeated reductions by one modulus skip
// the normalisation. Internal to toolkit/mp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/mp_internal.h"

namespace halvex::mp_divide {

class TDivisor {
 public:
  // v[0..n) with v[n - 1] != 0.
  TDivisor(const std::uint32_t* v, std::size_t n);
  std::size_t Limbs() const noexcept { return FN; }
  // q[0..m - n + 1) = u / v (q may be null), r[0..n) = u mod v, for
  // m >= 1 limbs of u (m < n gives q = 0). r may alias u.
  void DivRem(const std::uint32_t* u, std::size_t m, std::uint32_t* q, std::uint32_t* r);

 private:
  std::size_t FN;
  unsigned FShift;
  mp_internal::TLimbs FV;   // normalised divisor
  mp_internal::TLimbs FU;   // normalised dividend, m + 1 limbs
};

}  // namespace halvex::mp_divide
