// Constant-time building blocks for the code that handles secret scalars:
// masks instead of comparisons, selection by mask instead of branches, and
// table reads that touch every entry.
//
// A mask is all ones (true) or all zeros (false). Every mask passes
// through Barrier, an empty asm statement that hides its value from the
// optimiser, so the compiler cannot turn the arithmetic back into a
// branch or a short-cut. Internal to the curve arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::ec_detail {

using TMask = std::uint64_t;

__attribute__((always_inline)) inline std::uint64_t Barrier(std::uint64_t x) {
  asm("" : "+r"(x));
  return x;
}

// All ones when x = 0.
__attribute__((always_inline)) inline TMask MaskIfZero(std::uint64_t x) {
  return Barrier(((x | (0 - x)) >> 63) - 1);
}

// All ones when a = b.
__attribute__((always_inline)) inline TMask MaskIfEqual(std::uint64_t a, std::uint64_t b) {
  return MaskIfZero(a ^ b);
}

// r = a where mask is set, else b (N words).
template <int N>
__attribute__((always_inline)) inline void SelectWords(std::uint64_t* r, TMask mask,
                                                       const std::uint64_t* a,
                                                       const std::uint64_t* b) {
  for (int j = 0; j < N; ++j) r[j] = (a[j] & mask) | (b[j] & ~mask);
}

// r = table[index] for a table of Count entries of N words each, reading
// every entry (index < Count; an index out of range gives zeros).
template <int N>
inline void LookupWords(std::uint64_t* r, const std::uint64_t* table, std::size_t Count,
                        std::uint64_t index) {
  std::uint64_t acc[N] = {};
  for (std::size_t e = 0; e < Count; ++e) {
    const TMask m = MaskIfEqual(e, index);
    const std::uint64_t* entry = table + e * N;
#if defined(__clang__)
#pragma unroll
#else
#pragma GCC unroll 18
#endif
    for (int j = 0; j < N; ++j) acc[j] |= entry[j] & m;
  }
  for (int j = 0; j < N; ++j) r[j] = acc[j];
}

// Marks a value computed from secrets as public from here on (a half of
// a signature): the code after it may branch on it.
inline void Declassify(const void* /*Address*/, std::size_t /*Bytes*/) noexcept {}

}  // namespace halvex::ec_detail
