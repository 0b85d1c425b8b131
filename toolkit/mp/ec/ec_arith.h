// Point arithmetic on the curves of ec_types.h (IEEE 1363-2000 annex A.10).
//
// Points are TECPoint records: affine when Z is none, Jacobian when Z is
// present (Z = 0 is infinity). Every operation accepts coordinates of any
// size (they are reduced modulo P) and gives fully reduced coordinates.
// Operations that need Jacobian points fail with the assertion "Assertion
// failure" (unit MpECArith) on affine ones; a curve whose P is not an odd
// number of 3 to 576 bits fails with the same assertion.
//
//   TECPoint r;
//   ECScalarMul(k, curve.G, curve, r);          // r = k G, affine
//   bool ok = ECIsOnCurve(r, curve);
#pragma once

#include "toolkit/mp/ec/ec_types.h"

namespace halvex {

// Affine: X = 0 and Y = 0 (Y = 1 when B = 0); Jacobian: Z = 0.
bool ECIsInfinity(const TECPoint& P, const TECCurve& Curve);
// Infinity is on the curve; otherwise 0 <= x, y < P and y^2 = x^3 + Ax + B.
bool ECIsOnCurve(const TECPoint& P, const TECCurve& Curve);
// The lowest bit of Y (0 or 1).
int ECYParity(const TECPoint& P);
// P = (X, y) with y^2 = X^3 + A X + B and y of the given parity; false
// (P untouched) when X >= P or no such y exists.
bool ECDecompress(PMPInteger X, int Parity, const TECCurve& Curve, TECPoint& P);
// P = the affine point at infinity.
void ECSetInfinity(TECPoint& P, const TECCurve& Curve);
// Jacobian form: infinity becomes (1, 1, 0), other points get Z = 1.
void ECToProjective(TECPoint& P, const TECCurve& Curve);
// Affine form (Z released); Z = 0 gives the affine infinity.
void ECToAffine(TECPoint& P, const TECCurve& Curve);
// P1 += P2 for affine points.
void ECAddAffine(TECPoint& P1, const TECPoint& P2, const TECCurve& Curve);
// P = 2 P for a Jacobian point.
void ECDouble(TECPoint& P, const TECCurve& Curve);
// P1 += P2 for Jacobian points that are not at infinity; returns false,
// leaving P1 unchanged, when the points are equal (double them instead).
bool ECAddProjective(TECPoint& P1, const TECPoint& P2, const TECCurve& Curve);
// P1 += P2 for any Jacobian points.
void ECAdd(TECPoint& P1, const TECPoint& P2, const TECCurve& Curve);
// R = K P as an affine point (K = 0 gives infinity; a negative K gives
// -(|K| P)).
void ECScalarMul(PMPInteger K, const TECPoint& P, const TECCurve& Curve, TECPoint& R);
// A, B, P, N and the base point coordinates are equal.
bool ECCurveEqual(const TECCurve& C1, const TECCurve& C2);

}  // namespace halvex
