/*
 * Clears and deep-copies the point, curve and key records, with the larger records delegating to
 * the helpers of the curve and points they contain. The copy functions leave a record alone when
 * source and destination are the same object.
 */
#include "toolkit/mp/ec/ec_types.h"

namespace halvex {

namespace {
// The copy is made before reset gives up the old integer, and Dest then owns it.
void CopyInt(PMPInteger Source, MPInt& Dest) { Dest.reset(MPCopy(Source)); }
}  // namespace

void ECPointClear(TECPoint& Point) {
  Point.X.reset();
  Point.Y.reset();
  Point.Z.reset();
}

void ECPointCopy(const TECPoint& Source, TECPoint& Dest) {
  if (&Source == &Dest) return;
  CopyInt(Source.X, Dest.X);
  CopyInt(Source.Y, Dest.Y);
  CopyInt(Source.Z, Dest.Z);  // none when Source has no Z
}

void ECCurveClear(TECCurve& Curve) {
  Curve.A.reset();
  Curve.B.reset();
  Curve.P.reset();
  Curve.N.reset();
  Curve.H.reset();
  ECPointClear(Curve.G);
  // These pointers are tied to one prime, so they must not outlive P; ECCurveCopy carries them
  // over together with P for the same reason.
  Curve.Reduce = nullptr;
  Curve.MulMod = nullptr;
}

void ECCurveCopy(const TECCurve& Source, TECCurve& Dest) {
  if (&Source == &Dest) return;
  CopyInt(Source.A, Dest.A);
  CopyInt(Source.B, Dest.B);
  CopyInt(Source.P, Dest.P);
  CopyInt(Source.N, Dest.N);
  CopyInt(Source.H, Dest.H);
  ECPointCopy(Source.G, Dest.G);
  Dest.Reduce = Source.Reduce;
  Dest.MulMod = Source.MulMod;
}

void ECPublicKeyClear(TECPublicKey& Key) {
  // A cleared key goes back to the default scheme of a newly constructed one.
  Key.Scheme = ecDSA;
  ECCurveClear(Key.Curve);
  ECPointClear(Key.W);
}

void ECPublicKeyCopy(const TECPublicKey& Source, TECPublicKey& Dest) {
  if (&Source == &Dest) return;
  Dest.Scheme = Source.Scheme;
  ECCurveCopy(Source.Curve, Dest.Curve);
  ECPointCopy(Source.W, Dest.W);
}

void ECPrivateKeyClear(TECPrivateKey& Key) {
  Key.Scheme = ecDSA;
  ECCurveClear(Key.Curve);
  Key.S.reset();
}

void ECPrivateKeyCopy(const TECPrivateKey& Source, TECPrivateKey& Dest) {
  if (&Source == &Dest) return;
  Dest.Scheme = Source.Scheme;
  ECCurveCopy(Source.Curve, Dest.Curve);
  CopyInt(Source.S, Dest.S);
}

}  // namespace halvex
