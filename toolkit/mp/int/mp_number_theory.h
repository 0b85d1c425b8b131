// Modular inverses, the Jacobi symbol, Lucas sequences and square roots
// modulo a prime, as the signature schemes need them.
#pragma once

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// R = X^-1 mod M (M > 0) by the extended Euclidean algorithm, in [0, M).
// When X is not invertible R becomes zero (an existing R is cleared; a none
// R stays none).
void MPInvMod(PMPInteger X, PMPInteger M, PMPInteger& R);

// R = X^-1 mod M for an odd M > 1 by the binary algorithm. X is first made
// non-negative by adding M and must then be positive (assertion "Assertion
// failure", unit MpArith); the caller guarantees gcd(X, M) = 1.
void MPBinaryInvMod(PMPInteger X, PMPInteger M, PMPInteger& R);

// X = X * Y^-1 mod M (odd M) using MPBinaryInvMod.
void MPDivMod(PMPInteger& X, PMPInteger Y, PMPInteger M);

// Jacobi symbol (A / N) for an odd positive N: -1, 0 or +1.
int MPJacobi(PMPInteger A, PMPInteger N);

// Vk = V_K(P, Q) mod N and Qk = Q^floor(K/2) mod N (IEEE 1363-2000 A.2.4,
// left to right). K = 0 -> error "K must be non-zero".
void MPLucasSequence(PMPInteger N, PMPInteger P, PMPInteger Q, PMPInteger K, PMPInteger& Qk,
                     PMPInteger& Vk);

// Z = a square root of G modulo the odd prime P (IEEE 1363-2000 A.2.5);
// false (Z zero) when G is not a square. An even P -> error
// "MPSqrtModPrime2: An even integer cannot be a prime.". G = 0 gives Z = 0
// and true; the search of the P = 1 mod 8 case is bounded, so a composite P
// (explicit curve parameters from a certificate) gives false, never a hang.
bool MPSqrtModPrime2(PMPInteger G, PMPInteger P, PMPInteger& Z);

}  // namespace halvex
