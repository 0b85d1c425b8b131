// Division of little-endian 32-bit limb magnitudes (Knuth's algorithm D)
// with a divisor prepared once, so repeated reductions by one modulus skip
// the normalisation. Internally the algorithm runs on 64-bit limbs unless
// HALVEX_PORTABLE=1 forced the 32-bit path; the results are the same.
// Internal to toolkit/mp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvex::mp_divide {

// Algorithm D on limbs of type W with a normalised divisor.
template <class W>
class TKnuthDivisor {
 public:
  TKnuthDivisor() = default;
  // v[0..n) with v[n - 1] != 0 and n >= 2.
  void Prepare(const W* v, std::size_t n);
  // q[0..m - n + 1) = u / v (q may be null), r[0..n) = u mod v; m >= n.
  void DivRem(const W* u, std::size_t m, W* q, W* r);
  ~TKnuthDivisor();

 private:
  std::size_t FN = 0;
  unsigned FShift = 0;
  W FInverse = 0;  // reciprocal of the divisor's top two limbs
  bool FComplement = false;
  std::vector<W> FV;     // normalised divisor
  std::vector<W> FU;     // normalised dividend, m + 1 limbs
  std::vector<W> FVNeg;  // B^n - FV, for the rows done as additions
};

class TDivisor {
 public:
  // v[0..n) with v[n - 1] != 0.
  TDivisor(const std::uint32_t* v, std::size_t n);
  ~TDivisor();
  std::size_t Limbs() const noexcept { return FN; }
  // q[0..m - n + 1) = u / v (q may be null), r[0..n) = u mod v, for
  // m >= 1 limbs of u (m < n gives q = 0). r may alias u.
  void DivRem(const std::uint32_t* u, std::size_t m, std::uint32_t* q, std::uint32_t* r);

 private:
  std::size_t FN;
  std::uint32_t FWord = 0;  // one-limb divisor
  bool FWide;
  TKnuthDivisor<std::uint32_t> FNarrow;
  TKnuthDivisor<std::uint64_t> FWideDivisor;
  std::vector<std::uint64_t> FBuffer;  // packed u, q, r for the wide path
};

}  // namespace halvex::mp_divide
