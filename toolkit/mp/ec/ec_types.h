// The records of the elliptic-curve layer: points, curves over a prime
// field, and the public and private keys of ECDSA and EC Nyberg-Rueppel.
//
// A TECPoint with Z absent (none) is affine (X, Y); the affine point at
// infinity is (0, 0), or (0, 1) on a curve whose B is 0. A TECPoint with Z
// present is in Jacobian coordinates (x = X / Z^2, y = Y / Z^3), and Z = 0
// is the point at infinity (written (1, 1, 0)).
//
// A TECCurve is y^2 = x^3 + A x + B over the field of P, with the base
// point G of order N and cofactor H. Reduce and MulMod are the optional
// fast reduction and product modulo P that the named curves install
// (ec_nist_reduce.h); both give exactly what MPMod gives.
//
// Every record owns its integers (MPInt) and returns them to the pool when
// it is cleared or destroyed.
#pragma once

#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

struct TECPoint {
  MPInt X, Y, Z;
};

// In-place reduction of one integer modulo the curve's P.
using TECReduce = void (*)(PMPInteger& X);
// R = A * B mod the curve's P.
using TECMulMod = void (*)(PMPInteger A, PMPInteger B, PMPInteger& R);

struct TECCurve {
  MPInt A, B, P, N, H;
  TECPoint G;
  TECReduce Reduce = nullptr;
  TECMulMod MulMod = nullptr;
};

enum TECScheme : std::uint8_t {
  ecDSA = 0,  // ECDSA, EMSA1 to the bit length of N
  ecNR = 1,   // Nyberg-Rueppel, EMSA1 to the bit length of N - 1
};

struct TECPublicKey {
  TECScheme Scheme = ecDSA;
  TECCurve Curve;
  TECPoint W;
};

struct TECPrivateKey {
  TECScheme Scheme = ecDSA;
  TECCurve Curve;
  MPInt S;
};

// Clear returns the integers to the pool and zeroes the record; Copy makes
// Dest equal to Source (Z copied when present, else Dest's released;
// Reduce and MulMod copied with the curve).
void ECPointClear(TECPoint& Point);
void ECPointCopy(const TECPoint& Source, TECPoint& Dest);
void ECCurveClear(TECCurve& Curve);
void ECCurveCopy(const TECCurve& Source, TECCurve& Dest);
void ECPublicKeyClear(TECPublicKey& Key);
void ECPublicKeyCopy(const TECPublicKey& Source, TECPublicKey& Dest);
void ECPrivateKeyClear(TECPrivateKey& Key);
void ECPrivateKeyCopy(const TECPrivateKey& Source, TECPrivateKey& Dest);

}  // namespace halvex
