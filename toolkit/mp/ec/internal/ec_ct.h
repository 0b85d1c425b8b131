// The constant-time table read of the comb (ec_multiply.h) in portable
// code: every entry is read and the wanted one kept by mask, with the
// entry's words accumulated in registers (the compile-time word count
// lets the compiler unroll and vectorise the scan). The other
// constant-time building blocks are those of toolkit/mp/internal/mp_ct.h.
// Internal to the curve arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/internal/mp_ct.h"

namespace halvex::ec_detail {

// r = table[index] for a table of Count entries of N words each, reading
// every entry (index < Count; an index out of range gives zeros).
template <int N>
inline void LookupWords(std::uint64_t* r, const std::uint64_t* table, std::size_t Count,
                        std::uint64_t index) {
  std::uint64_t acc[N] = {};
  for (std::size_t e = 0; e < Count; ++e) {
    const std::uint64_t m = mp_ct::EqualMask<std::uint64_t>(e, index);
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

}  // namespace halvex::ec_detail
