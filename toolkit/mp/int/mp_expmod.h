// Modular exponentiation: R = Base^Exponent mod Modulus.
//
// MPExpMod is the division-based engine (sliding window, every product
// reduced with LargeDiv); MPMontExpMod is the Montgomery engine (odd
// moduli only) with unrolled limb products for small working lengths and
// Karatsuba products from 24 limbs up. Both give the least non-negative
// residue as a positive integer (Sign 0 for a zero result); the base may be
// negative or larger than the modulus. Exponent >= 0, Modulus > 0.
//
// The window width follows the exponent's bit length (MPExpWindowWidth).
#pragma once

#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// Window width for an exponent of Bits bits: up to 18 -> 1, 19-48 -> 3,
// 49-160 -> 4, 161-480 -> 5, 481-1344 -> 6, 1345-3584 -> 7, else 8.
unsigned MPExpWindowWidth(std::uint32_t Bits) noexcept;

void MPExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R);
void MPMontExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R);

// MPMontExpMod for public moduli that come back (verification: one key,
// many signatures): the Montgomery constants of the last few moduli are
// kept per thread, so a repeat pays for the exponentiation alone. Same
// results as MPMontExpMod; odd moduli only.
void MPMontExpModCached(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R);

// -a^-1 mod 2^32 for an odd a (extended Euclid on 2^32 and a; a non-unit
// gcd fails with an assertion, unit MpArith).
std::uint32_t MPWordInverse(std::uint32_t a);

}  // namespace halvex
