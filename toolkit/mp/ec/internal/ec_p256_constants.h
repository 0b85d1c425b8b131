// The constants of P-256 that its dedicated arithmetic builds in: the
// field prime, one in Montgomery form, the group order and its Montgomery
// factor. Internal to the curve arithmetic. They have internal linkage,
// so the asm of ec_mulx.h reaches them PC-relative, without a register,
// in position-independent code too.
#pragma once

#include <cstdint>

namespace halvex::ec_detail {

// p = 2^256 - 2^224 + 2^192 + 2^96 - 1, little-endian words; -p^-1 mod
// 2^64 = 1.
static constexpr std::uint64_t kP256Prime[4] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0,
                                                0xFFFFFFFF00000001ull};
// 2^256 mod p: one in Montgomery form.
static constexpr std::uint64_t kP256One[4] = {1, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull,
                                              0x00000000FFFFFFFEull};
// The group order n and -n^-1 mod 2^64.
static constexpr std::uint64_t kP256Order[4] = {0xF3B9CAC2FC632551ull, 0xBCE6FAADA7179E84ull,
                                                0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull};
static constexpr std::uint64_t kP256OrderInv = 0xCCD1C8AAEE00BC4Full;

}  // namespace halvex::ec_detail
