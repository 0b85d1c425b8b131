// Magnitude products of little-endian 32-bit limb arrays for the general
// arithmetic (MPMul, LargeDiv's callers, the division-based exponentiation).
// Uses the 64-bit kernels (Karatsuba for long balanced operands) unless
// HALVEX_PORTABLE=1 forced the 32-bit schoolbook product. Internal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::mp_multiply {

// r[0..na+nb) = a * b; r aliases neither operand; na, nb >= 1.
void Multiply(std::uint32_t* r, const std::uint32_t* a, std::size_t na, const std::uint32_t* b,
              std::size_t nb);
// r[0..2n) = a^2.
void Square(std::uint32_t* r, const std::uint32_t* a, std::size_t n);

// R = Sign * |A| * |B| in a block of at least MinSize limbs, reading the
// operands' blocks directly (R may be A or B). A and B are non-zero.
void MultiplyIntegers(PMPInteger A, PMPInteger B, int Sign, std::uint32_t MinSize, PMPInteger& R);

}  // namespace halvex::mp_multiply
