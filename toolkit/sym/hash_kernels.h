// The block functions behind the digest classes, with the chaining value
// as host-order words. Each processes `blocks` consecutive blocks from
// data. The *Ni variants use the SHA instruction set extensions; callers
// pick them only when CpuHas reports the extensions. Internal to
// toolkit/sym.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::hash_detail {

void Sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) noexcept;
void Sha1BlocksNi(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) noexcept;

void Sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
void Sha256BlocksNi(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;

extern const std::uint32_t kSha256RoundConstants[64];

// True when the SHA extension paths may be used (SHA, SSSE3, SSE4.1).
bool UseShaExtensions() noexcept;

}  // namespace halvex::hash_detail
