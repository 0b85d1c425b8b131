// The SHA-512 block function for CPUs with AVX-512F and AVX-512VL besides
// AVX2 and BMI2 (sha512_avx512.cc), beside the ones of hash_kernels.h and
// with the same contract: the chaining value as host-order words, `blocks`
// consecutive blocks from data. Callers pick it only when UseAvx512Vl()
// says so. Internal to toolkit/sym.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::hash_detail {

void Sha512BlocksAvx512(std::uint64_t state[8], const std::uint8_t* data,
                        std::size_t blocks) noexcept;

// True when the AVX-512 SHA-512 path may be used: AVX2 and BMI2 as for
// Sha512BlocksAvx2, and AVX-512F and AVX-512VL with the OS saving their state.
bool UseAvx512Vl() noexcept;

}  // namespace halvex::hash_detail
