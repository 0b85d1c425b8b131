/*
 * Fetches one table entry by scanning them all: LookupAvx2 turns the entry size into a lane count,
 * and Scan masks each entry by whether its position equals the index, then ORs it in.
 */
#include "toolkit/mp/ec/x86/ec_lookup_avx2.h"

#include "toolkit/util/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace halvex::ec_detail::x86 {

bool Avx2Usable() noexcept {
  // Detected on the first call only; later calls reuse the answer.
  static const bool usable = CpuHas(CpuFeature::AVX2);
  return usable;
}

#if defined(__x86_64__)

namespace {

// Lanes holds Words / 4 vectors, kept in registers across the scan.
template <int Lanes>
__attribute__((target("avx2"))) void Scan(std::uint64_t* r, const std::uint64_t* table,
                                          std::size_t Count, std::uint64_t index) {
  __m256i acc[Lanes];
  // At most one entry survives its mask, so ORing onto zero yields exactly that entry.
  for (int l = 0; l < Lanes; ++l) acc[l] = _mm256_setzero_si256();
  const __m256i wanted = _mm256_set1_epi64x(static_cast<long long>(index));
  const __m256i one = _mm256_set1_epi64x(1);
  __m256i counter = _mm256_setzero_si256();
  for (std::size_t e = 0; e < Count; ++e) {
    // All ones only when e equals index: for index 2, the third pass alone keeps its entry.
    const __m256i mask = _mm256_cmpeq_epi64(counter, wanted);
    counter = _mm256_add_epi64(counter, one);
    const std::uint64_t* entry = table + e * 4 * Lanes;
    for (int l = 0; l < Lanes; ++l) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry + 4 * l));
      acc[l] = _mm256_or_si256(acc[l], _mm256_and_si256(v, mask));
    }
  }
  for (int l = 0; l < Lanes; ++l)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + 4 * l), acc[l]);
}

}  // namespace

void LookupAvx2(std::uint64_t* r, const std::uint64_t* table, std::size_t Count, int Words,
                std::uint64_t index) noexcept {
  switch (Words) {
    case 4: Scan<1>(r, table, Count, index); break;
    case 8: Scan<2>(r, table, Count, index); break;
    case 12: Scan<3>(r, table, Count, index); break;
    // Meant for 16 words; any unlisted size would also be read with a 16-word stride.
    default: Scan<4>(r, table, Count, index); break;
  }
}

#else

void LookupAvx2(std::uint64_t*, const std::uint64_t*, std::size_t, int, std::uint64_t) noexcept {}

#endif

}  // namespace halvex::ec_detail::x86
