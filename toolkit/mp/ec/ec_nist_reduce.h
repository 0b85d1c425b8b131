// Fast reduction and multiplication modulo the primes of the NIST curves
// P-192, P-224, P-256, P-384 and P-521, installed as the Reduce and MulMod
// of the named curves (ec_named_curves.h).
//
// Reduce: the word-sum reductions of FIPS 186-2 appendix D.2 for inputs of
// up to twice the field size (P-521 folds the bits above bit 521 back onto
// the low bits); a negative input is reduced by magnitude and the result
// taken from P; longer inputs fall back to MPMod. MulMod: the product of
// two field-size factors followed by the fast reduction (larger factors
// use MPMul2 first). Every result is the least non-negative residue, as
// MPMod gives it: a multiple of P, negative or not, reduces to 0.
#pragma once

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

void NISTReduceP192(PMPInteger& X);
void NISTReduceP224(PMPInteger& X);
void NISTReduceP256(PMPInteger& X);
void NISTReduceP384(PMPInteger& X);
void NISTReduceP521(PMPInteger& X);

void NISTMulModP192(PMPInteger A, PMPInteger B, PMPInteger& R);
void NISTMulModP224(PMPInteger A, PMPInteger B, PMPInteger& R);
void NISTMulModP256(PMPInteger A, PMPInteger B, PMPInteger& R);

}  // namespace halvex
