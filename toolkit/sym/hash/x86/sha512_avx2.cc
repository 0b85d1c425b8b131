// SHA-512 block function for CPUs with AVX2 and BMI2: the two-block kernel
// with the schedule's rotates built from shifts.
#include <immintrin.h>

#define HALVEX_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define HALVEX_SHA512_INLINE __attribute__((always_inline, target("avx2,bmi,bmi2"))) inline

namespace halvex::hash_detail {
namespace {

template <int n>
HALVEX_SHA512_INLINE __m256i Ror(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

HALVEX_SHA512_INLINE __m256i SmallSigma0(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(Ror<1>(x), Ror<8>(x)), _mm256_srli_epi64(x, 7));
}

HALVEX_SHA512_INLINE __m256i SmallSigma1(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(Ror<19>(x), Ror<61>(x)), _mm256_srli_epi64(x, 6));
}

}  // namespace
}  // namespace halvex::hash_detail

#include "toolkit/sym/hash/x86/sha512_pair_kernel.h"

namespace halvex::hash_detail {

HALVEX_AVX2_TARGET void Sha512BlocksAvx2(std::uint64_t state[8], const std::uint8_t* data,
                                         std::size_t blocks) noexcept {
  PairKernelBlocks(state, data, blocks);
}

}  // namespace halvex::hash_detail
