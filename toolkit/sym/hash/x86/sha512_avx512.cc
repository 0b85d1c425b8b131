// SHA-512 block function for CPUs with AVX-512F and AVX-512VL besides AVX2
// and BMI2: the two-block kernel with the schedule's sigma functions on
// native 64-bit rotates (VPRORQ) and a single three-way XOR (VPTERNLOGQ),
// a third of the vector instructions of the AVX2 form. Only 256-bit
// registers are used, so the clock does not drop for 512-bit work.
#include <immintrin.h>

#define HALVEX_AVX512_TARGET __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl")))
#define HALVEX_SHA512_INLINE \
  __attribute__((always_inline, target("avx2,bmi,bmi2,avx512f,avx512vl"))) inline

namespace halvex::hash_detail {
namespace {

// 0x96 is the truth table of x ^ y ^ z.
constexpr int kXor3 = 0x96;

HALVEX_SHA512_INLINE __m256i SmallSigma0(__m256i x) {
  return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8),
                                   _mm256_srli_epi64(x, 7), kXor3);
}

HALVEX_SHA512_INLINE __m256i SmallSigma1(__m256i x) {
  return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61),
                                   _mm256_srli_epi64(x, 6), kXor3);
}

}  // namespace
}  // namespace halvex::hash_detail

#include "toolkit/sym/hash/x86/sha512_avx512.h"
#include "toolkit/sym/hash/x86/sha512_pair_kernel.h"

namespace halvex::hash_detail {

HALVEX_AVX512_TARGET void Sha512BlocksAvx512(std::uint64_t state[8], const std::uint8_t* data,
                                             std::size_t blocks) noexcept {
  PairKernelBlocks(state, data, blocks);
}

}  // namespace halvex::hash_detail
