// Simultaneous two-base modular exponentiation: R = A^E * B^F mod M.
//
// DSA and Nyberg-Rueppel verification need the product of two powers
// modulo P. Computing them one after the other costs two full runs of
// squarings; this engine walks both exponents together from the top bit,
// so one chain of squarings serves both (interleaved sliding windows,
// each base with its own table of odd powers A, A^3, A^5, ...). Every
// product is a Montgomery product on the integer library's limb kernels
// (the kernel MontDefaultKernel() names, or an explicit one).
//
//   MPInt v;
//   DLDualExpMod(G, u1, Y, u2, P, v.ref());   // v = G^u1 * Y^u2 mod P
//
// The result is the least non-negative residue, exactly what
// MPMontExpMod(A, E, M) * MPMontExpMod(B, F, M) mod M gives: bases may be
// negative, none (zero) or not below M; exponents may be none (zero),
// of different lengths, or zero. M must be odd and positive and the
// exponents non-negative (assertion "Assertion failure", unit MpArith).
// The working arrays are wiped before the call returns.
#pragma once

#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

void DLDualExpMod(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
                  PMPInteger& R);

// The same on a chosen kernel (which must be available) with explicit
// window widths 1..8 for the two exponents (0 = by the exponent's bit
// length, as MPExpWindowWidth), so tests reach every kernel and width.
void DLDualExpModWith(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
                      PMPInteger& R, TMontKernel Kernel, unsigned WidthE, unsigned WidthF);

}  // namespace halvex
