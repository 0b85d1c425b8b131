// The block functions behind the digest classes, with the chaining value
// as host-order words. Each processes `blocks` consecutive blocks from
// data. The *Ni variants use the SHA instruction set extensions, *Avx2 AVX2 and
// BMI2; callers pick them only when CpuHas reports the extensions. Internal to
// toolkit/sym.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::hash_detail {

void Sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* data,
                        std::size_t blocks) noexcept;
void Sha1BlocksNi(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) noexcept;

void Sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data,
                          std::size_t blocks) noexcept;
void Sha256BlocksNi(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;

// 16-byte aligned, so groups of four load with aligned loads.
alignas(16) extern const std::uint32_t kSha256RoundConstants[64];

void Sha512BlocksPortable(std::uint64_t state[8], const std::uint8_t* data,
                          std::size_t blocks) noexcept;
void Sha512BlocksAvx2(std::uint64_t state[8], const std::uint8_t* data,
                      std::size_t blocks) noexcept;

alignas(16) extern const std::uint64_t kSha512RoundConstants[80];

// True when the SHA extension paths may be used (SHA, SSSE3, SSE4.1).
bool UseShaExtensions() noexcept;
// True when the AVX2/BMI2 SHA-512 path may be used.
bool UseAvx2Bmi2() noexcept;

}  // namespace halvex::hash_detail
