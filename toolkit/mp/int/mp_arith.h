// Signed arithmetic on PMPInteger: the four operations, shifts, comparison,
// division with remainder and modular reduction.
//
// Argument convention: the integer an in-place form updates (its first
// argument X) and every result argument (R, Q) are passed by reference and
// replaced; the other arguments are read only. The forms with a separate
// result accept any aliasing between operands and result (MPSub2(a, a, a)
// gives zero). Division is floored: x = q * y + r with 0 <= r < y for a
// positive y.
#pragma once

#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// X = X + Y; R = A + B.
void MPAdd(PMPInteger& X, PMPInteger Y);
void MPAdd2(PMPInteger A, PMPInteger B, PMPInteger& R);
// X = X - Y; R = A - B.
void MPSub(PMPInteger& X, PMPInteger Y);
void MPSub2(PMPInteger A, PMPInteger B, PMPInteger& R);
// X = X - 1; R = A - 1.
void MPDec(PMPInteger& X);
void MPDec2(PMPInteger A, PMPInteger& R);
// X = X + w and X = X - w for an unsigned word w (a zero X becomes +w or
// -w; 1 - 2 gives -1).
void MPAddWord(PMPInteger& X, std::uint32_t w);
void MPSubWord(PMPInteger& X, std::uint32_t w);

// X = X * Y; R = A * B (zero gives a one-limb zero).
void MPMul(PMPInteger& X, PMPInteger Y);
void MPMul2(PMPInteger A, PMPInteger B, PMPInteger& R);
// X = X * n; R = A * n for a signed 32-bit n.
void MPMulInt(PMPInteger& X, std::int32_t n);
void MPMulInt2(PMPInteger A, std::int32_t n, PMPInteger& R);

// Shifts of the magnitude (the sign is kept; shifting out every significant
// bit gives zero with Sign 0).
void MPShl(PMPInteger& X, std::uint32_t Bits);
void MPShl2(PMPInteger A, std::uint32_t Bits, PMPInteger& R);
void MPShr(PMPInteger& X, std::uint32_t Bits);

// Bit length of |X| (0 for zero or none). Sets Sign to 0 when every limb
// is zero.
std::uint32_t MPMSB(PMPInteger X);
// -1, 0, +1 comparing X with Y * 2^(32 LimbShift), signs included
// (MPCompareAbs: magnitudes only). Sets Sign to 0 on all-zero magnitudes.
int MPCompare(PMPInteger X, PMPInteger Y, std::uint32_t LimbShift = 0);
int MPCompareAbs(PMPInteger X, PMPInteger Y, std::uint32_t LimbShift = 0);
// Number of significant limbs of X (0 for zero or none).
std::uint32_t MPSignificantLimbs(PMPInteger X);
// True when X is none or its magnitude is zero.
bool MPIsZero(PMPInteger X);
// Bit `Index` of |X| (bit 0 the least significant).
bool MPBit(PMPInteger X, std::uint32_t Index);

// Returns |X| mod d; Q = |X| div d carrying X's sign. d must be non-zero.
std::uint32_t MPDivWord(PMPInteger X, std::uint32_t d, PMPInteger& Q);
std::uint32_t MPModWord(PMPInteger X, std::uint32_t d);

// Q = floor(X / Y), X = X - Q * Y (Knuth's algorithm D). Error "Division
// by zero in LargeDiv." for a zero Y. With Trim set, quotient and
// remainder are shrunk to their significant limbs (at least one).
void LargeDiv(PMPInteger& X, PMPInteger Y, PMPInteger& Q, bool Trim = true);

// X = X mod M; R = A mod M; X = X * Y mod M; R = A * B mod M (M > 0; the
// results lie in [0, M)).
void MPMod(PMPInteger& X, PMPInteger M);
void MPMod2(PMPInteger A, PMPInteger M, PMPInteger& R);
void MPMulMod(PMPInteger& X, PMPInteger Y, PMPInteger M);
void MPMulMod2(PMPInteger A, PMPInteger B, PMPInteger M, PMPInteger& R);

}  // namespace halvex
