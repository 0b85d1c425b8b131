/*
 * Does point arithmetic by turning the integers of a TECPoint into field elements, working on them
 * through a TECContext and storing integers back. The computing operations share one path: get the
 * context of the curve, load, compute, then StoreAffine or StoreJacobian, which settles the form
 * the caller receives. Infinity has one form with Z and another without, and the tests and setters
 * here must agree on both. ECScalarMul has a second path for the base point of a named curve,
 * where the scalar is treated as secret.
 */
#include "toolkit/mp/ec/ec_arith.h"

#include "toolkit/mp/ec/internal/ec_context.h"
#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using ec_detail::kUnitArith;
using ec_detail::TECContext;
using ec_detail::TFe;
using ec_detail::TJac;

namespace {

// Compares plain values, not residues modulo P: zeros are equal whatever their sign, while -3 and
// P - 3 differ.
bool IntEqual(PMPInteger a, PMPInteger b) {
  const std::uint32_t n = mp_internal::Significant(a);
  if (n != mp_internal::Significant(b)) return false;
  if (n == 0) return true;
  if (a->Sign != b->Sign) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (a->Low(i) != b->Low(i)) return false;
  }
  return true;
}

// P is the curve's base point (affine, or Jacobian with Z = 1).
bool IsBasePoint(const TECPoint& P, const TECCurve& Curve) {
  if (P.Z && !(mp_internal::Significant(P.Z) == 1 && P.Z->Sign > 0 && P.Z->Low(0) == 1)) {
    return false;
  }
  // An unreduced coordinate such as X + P does not match here, and ECScalarMul then takes its
  // general path.
  return !Curve.G.Z && IntEqual(P.X, Curve.G.X) && IntEqual(P.Y, Curve.G.Y);
}

void RequireJacobian(const TECPoint& P) {
  HALVEX_ASSERT(kUnitArith, static_cast<bool>(P.Z), "Assertion failure");
}

}  // namespace

// Affine infinity must be a pair that fails the curve equation. With B = 5, (0, 0) would need 0 =
// 5; with B = 0 it is a real point, so (0, 1) stands in, since 1 = 0 fails.
bool ECIsInfinity(const TECPoint& P, const TECCurve& Curve) {
  if (P.Z) return mp_internal::Significant(P.Z) == 0;
  if (mp_internal::Significant(P.X) != 0) return false;
  const std::uint32_t y = mp_internal::Significant(P.Y);
  if (mp_internal::Significant(Curve.B) == 0) {
    return y == 1 && P.Y->Sign > 0 && P.Y->Low(0) == 1;
  }
  return y == 0;
}

bool ECIsOnCurve(const TECPoint& P, const TECCurve& Curve) {
  if (ECIsInfinity(P, Curve)) return true;
  auto ctx = TECContext::Of(Curve);
  const auto& f = ctx->Field();
  TFe x, y;
  if (!f.Load(x, P.X) || !f.Load(y, P.Y)) return false;
  TJac j;
  f.ToMont(j.X, x);
  f.ToMont(j.Y, y);
  if (P.Z) {
    TFe z;
    if (!f.Load(z, P.Z)) return false;
    f.ToMont(j.Z, z);
  } else {
    j.Z = f.One();
  }
  return ctx->OnCurve(j);
}

int ECYParity(const TECPoint& P) {
  if (mp_internal::Significant(P.Y) == 0) return 0;
  return static_cast<int>(P.Y->Low(0) & 1);
}

bool ECDecompress(PMPInteger X, int Parity, const TECCurve& Curve, TECPoint& P) {
  auto ctx = TECContext::Of(Curve);
  const auto& f = ctx->Field();
  TFe x;
  if (!f.Load(x, X)) return false;
  TJac probe;
  f.ToMont(probe.X, x);
  // alpha = x^3 + A x + B, taken from the curve equation with y = 0.
  TFe alpha;
  f.Sqr(alpha, probe.X);
  TFe a_mont, b_mont;
  {
    TFe plain;
    f.LoadReduced(plain, Curve.A);
    f.ToMont(a_mont, plain);
    f.LoadReduced(plain, Curve.B);
    f.ToMont(b_mont, plain);
  }
  // Horner's form, (x^2 + A) x + B. With x = 2, A = 1, B = 3 the steps give 4, 5, 10, 13.
  f.Add(alpha, alpha, a_mont);
  f.Mul(alpha, alpha, probe.X);
  f.Add(alpha, alpha, b_mont);
  TFe beta;
  if (!f.Sqrt(beta, alpha)) return false;
  // Parity belongs to the plain value, so beta leaves Montgomery form first. P is odd, so a
  // nonzero root and its negative differ in parity: with P = 7 and parity 0 wanted, root 3 becomes
  // 4.
  f.FromMont(beta, beta);
  if (static_cast<int>(beta.w[0] & 1) != (Parity & 1)) f.Neg(beta, beta);
  f.Store(x, P.X.ref());
  f.Store(beta, P.Y.ref());
  P.Z.reset();
  return true;
}

void ECSetInfinity(TECPoint& P, const TECCurve& Curve) {
  P.X.reset(IntToMPInt(0));
  P.Y.reset(IntToMPInt(mp_internal::Significant(Curve.B) == 0 ? 1 : 0));
  P.Z.reset();
}

void ECToProjective(TECPoint& P, const TECCurve& Curve) {
  if (P.Z) return;
  // Ask this while Z is absent; once Z is set, ECIsInfinity looks at Z alone.
  if (ECIsInfinity(P, Curve)) {
    P.X.reset(IntToMPInt(1));
    P.Y.reset(IntToMPInt(1));
    P.Z.reset(IntToMPInt(0));
    return;
  }
  P.Z.reset(IntToMPInt(1));
}

void ECToAffine(TECPoint& P, const TECCurve& Curve) {
  if (!P.Z) return;
  auto ctx = TECContext::Of(Curve);
  TJac j;
  ctx->LoadPoint(j, P);
  ctx->StoreAffine(j, P);
}

void ECAddAffine(TECPoint& P1, const TECPoint& P2, const TECCurve& Curve) {
  auto ctx = TECContext::Of(Curve);
  TJac a, b;
  // Both points are loaded before P1 is written, so P2 may be the same record.
  ctx->LoadPoint(a, P1);
  ctx->LoadPoint(b, P2);
  ctx->Add(a, b);
  ctx->StoreAffine(a, P1);
}

void ECDouble(TECPoint& P, const TECCurve& Curve) {
  RequireJacobian(P);
  auto ctx = TECContext::Of(Curve);
  TJac a;
  ctx->LoadPoint(a, P);
  ctx->Double(a);
  ctx->StoreJacobian(a, P);
}

bool ECAddProjective(TECPoint& P1, const TECPoint& P2, const TECCurve& Curve) {
  RequireJacobian(P1);
  RequireJacobian(P2);
  auto ctx = TECContext::Of(Curve);
  TJac a, b;
  ctx->LoadPoint(a, P1);
  ctx->LoadPoint(b, P2);
  const bool z2_is_one = mp_internal::Significant(P2.Z) == 1 && P2.Z->Low(0) == 1;
  if (!ctx->AddDistinct(a, b, z2_is_one)) return false;
  ctx->StoreJacobian(a, P1);
  return true;
}

void ECAdd(TECPoint& P1, const TECPoint& P2, const TECCurve& Curve) {
  RequireJacobian(P1);
  RequireJacobian(P2);
  auto ctx = TECContext::Of(Curve);
  TJac a, b;
  ctx->LoadPoint(a, P1);
  ctx->LoadPoint(b, P2);
  ctx->Add(a, b);
  ctx->StoreJacobian(a, P1);
}

void ECScalarMul(PMPInteger K, const TECPoint& P, const TECCurve& Curve, TECPoint& R) {
  auto ctx = TECContext::Of(Curve);
  TJac p, r;
  if (IsBasePoint(P, Curve) && ctx->IsNamed() && ctx->HasBase() && ctx->Scalars()) {
    // k G with K perhaps a private key: K mod N, then the constant-time
    // comb (N is the order of G on a named curve).
    const auto& n = *ctx->Scalars();
    TFe k;
    n.LoadReduced(k, K);  // K mod N, negative K included
    ctx->MultiplyBaseSecret(r, k);
    ec_detail::TAff a;
    ctx->ToAffineSecret(a, r);
    bool infinite = ctx->IsInfinity(r);  // K = 0 mod N: public, as the result is
    mp_ct::Declassify(&infinite, sizeof(infinite));
    mp_ct::Declassify(&a, sizeof(a));
    a.Infinity = infinite;
    ctx->StoreAffine(a, R);
    // The reduced scalar and the Jacobian form of the product are not part of the result, so
    // neither stays on the stack.
    WipeMemory(&k, sizeof(k));
    WipeMemory(&r, sizeof(r));
    return;
  }
  ctx->LoadPoint(p, P);
  // K keeps its full size here, because N need not be the order of P. The sign is applied
  // afterwards: -3 P is computed as -(3 P).
  ec_detail::TScalar k = ec_detail::ScalarOf(K);
  ctx->Multiply(r, k, p);
  WipeMemory(k.data(), static_cast<std::ptrdiff_t>(k.size() * sizeof(k[0])));
  if (K != nullptr && K->Sign < 0) ctx->Negate(r, r);
  ctx->StoreAffine(r, R);
}

// H, the Reduce and MulMod functions and G.Z are not compared, so curves that differ just in these
// count as equal.
bool ECCurveEqual(const TECCurve& C1, const TECCurve& C2) {
  return IntEqual(C1.A, C2.A) && IntEqual(C1.B, C2.B) && IntEqual(C1.P, C2.P) &&
         IntEqual(C1.N, C2.N) && IntEqual(C1.G.X, C2.G.X) && IntEqual(C1.G.Y, C2.G.Y);
}

}  // namespace halvex
