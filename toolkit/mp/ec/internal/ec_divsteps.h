// Modular inversion by divsteps (Bernstein and Yang, "Fast constant-time
// gcd computation and modular inversion", 2019), in constant time, for an
// odd modulus m below 2^256.
//
// A divstep maps (delta, f, g), f odd, to (1 - delta, g, (g - f) / 2) when
// delta > 0 and g is odd, to (1 + delta, f, (g + f) / 2) when only g is
// odd, and to (1 + delta, f, g / 2) otherwise. From (1, m, x) the gcd
// reaches f = +-1 and g = 0 within 741 steps for numbers below 2^256
// (their Theorem 11.2: floor((49 d + 57) / 17) steps for d-bit numbers);
// we take 12 rounds of 62. Each round runs its 62 divsteps on the low
// words of f and g alone, giving a matrix T with 2^62 (f', g') = T (f, g),
// then applies T to the whole f and g and to d and e, which keep
// d x = f and e x = g (mod m) with the division by 2^62 done modulo m
// (adding the multiple of m that makes the sum divisible). At the end
// x^-1 = +-d. Every step is masks and shifts: no branch or memory address
// depends on x, and the work is the same for every x.
//
// Numbers are held in five signed limbs of 62 bits (the top limb carries
// the sign). About four times faster than Fermat's 255 squarings for
// P-256. Internal to the curve arithmetic.
#pragma once

#include <cstdint>

namespace halvex::ec_detail {

class TDivstepInverse {
 public:
  // m odd, 2 < m < 2^256, little-endian words.
  explicit TDivstepInverse(const std::uint64_t* m);
  // r = x^-1 mod m for x < m (0 gives 0); r may be x.
  void Invert(std::uint64_t* r, const std::uint64_t* x) const;

  // Five limbs of 62 bits: value = sum limb[i] 2^(62 i).
  struct TLimbs {
    std::int64_t v[5];
  };

 private:
  TLimbs FM;
  std::uint64_t FMInv62;  // m^-1 mod 2^62
};

}  // namespace halvex::ec_detail
