// Simultaneous two-base modular exponentiation: R = A^E * B^F mod M.
//
// DSA and Nyberg-Rueppel verification need the product of two powers
// modulo P. Computing them one after the other costs two full runs of
// squarings; this engine walks both exponents together from the top bit,
// so one chain of squarings serves both (interleaved sliding windows,
// each base with its own table of odd powers A, A^3, A^5, ...). Every
// product is a Montgomery product on the limb kernel the Montgomery engine
// uses.
//
//   MPInt v;
//   MPDualExpMod(G, u1, Y, u2, P, v.ref());   // v = G^u1 * Y^u2 mod P
//
// The result is the least non-negative residue, exactly what
// MPMontExpMod(A, E, M) * MPMontExpMod(B, F, M) mod M gives: bases may be
// negative, none (zero) or not below M; exponents may be none (zero),
// of different lengths, or zero. M must be odd and positive and the
// exponents non-negative (assertion "Assertion failure", unit MpArith).
// The working arrays are wiped before the call returns.
#pragma once

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

void MPDualExpMod(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
                  PMPInteger& R);

}  // namespace halvex
