// Point formulas on Jacobian coordinates (x = X / Z^2, y = Y / Z^3, Z = 0
// the point at infinity) for the scalar multiplications of
// ec_multiply.h, written once over any operation set of ec_field_ops.h.
//
// Doubling is dbl-2001-b for A = -3 (3 products, 5 squares) and the
// IEEE 1363 A.10.4 form otherwise; a point with Y = 0 or Z = 0 gets Z = 0
// from the formula itself. Mixed addition (affine second point) is
// madd-2007-bl (7 products, 4 squares), full addition add-2007-bl (11
// products, 5 squares). Both leave the point at infinity, equal and
// opposite points to their callers: the variable-time forms (for public
// scalars) branch on them, AddMixedSecret settles them with masks.
//
// These formulas serve the scalar multiplications, whose results leave
// as affine points; the published Jacobian operations of ec_arith.h keep
// the IEEE 1363 formulas of ec_context.cc. Internal to the curve
// arithmetic.
#pragma once

#include "toolkit/mp/ec/internal/ec_ct.h"
#include "toolkit/mp/ec/internal/ec_field_ops.h"

namespace halvex::ec_detail {

template <class Fe>
struct TJacOf {
  Fe X, Y, Z;
};

template <class Fe>
struct TAffOf {
  Fe X, Y;
};

// A field operation set with the curve's constants in the same form.
template <class Ops>
struct TCurveOps {
  using Fe = typename Ops::Fe;
  TCurveOps(const Ops& f, const TFe& a, bool a_minus_3)
      : F(f), A(Ops::Narrow(a)), One(f.One()), AMinus3(a_minus_3) {}
  Ops F;
  Fe A, One;
  bool AMinus3;

  void SetInfinity(TJacOf<Fe>& p) const {
    p.X = One;
    p.Y = One;
    p.Z = Fe{};
  }
  void FromAffine(TJacOf<Fe>& r, const TAffOf<Fe>& a) const {
    r.X = a.X;
    r.Y = a.Y;
    r.Z = One;
  }
  bool IsInfinity(const TJacOf<Fe>& p) const { return F.IsZero(p.Z); }
  // r = -a.
  void Neg(Fe& r, const Fe& a) const { F.Sub(r, Fe{}, a); }

  // r = 2 p (r may be p).
  void Double(TJacOf<Fe>& r, const TJacOf<Fe>& p) const {
    Fe t1, t2, t3, t4;
    if (AMinus3) {
      // delta = Z^2, gamma = Y^2, beta = X gamma, alpha = 3 (X - delta)(X + delta).
      F.Sqr(t1, p.Z);      // delta
      F.Sqr(t2, p.Y);      // gamma
      F.Mul(t3, p.X, t2);  // beta
      F.Sub(t4, p.X, t1);  // X - delta
      Fe alpha;
      F.Add(alpha, p.X, t1);  // X + delta
      F.Mul(alpha, alpha, t4);
      F.Add(t4, alpha, alpha);
      F.Add(alpha, t4, alpha);
      // Z3 = (Y + Z)^2 - gamma - delta.
      F.Add(t4, p.Y, p.Z);
      F.Sqr(t4, t4);
      F.Sub(t4, t4, t2);
      F.Sub(r.Z, t4, t1);
      // X3 = alpha^2 - 8 beta; Y3 = alpha (4 beta - X3) - 8 gamma^2.
      F.Add(t3, t3, t3);
      F.Add(t3, t3, t3);  // 4 beta
      F.Sqr(t4, alpha);
      F.Sub(t4, t4, t3);
      F.Sub(r.X, t4, t3);
      F.Sub(t3, t3, r.X);
      F.Sqr(t2, t2);
      F.Add(t2, t2, t2);
      F.Add(t2, t2, t2);
      F.Add(t2, t2, t2);  // 8 gamma^2
      F.Mul(t3, alpha, t3);
      F.Sub(r.Y, t3, t2);
      return;
    }
    // M = 3 X^2 + A Z^4, S = 4 X Y^2, X3 = M^2 - 2S, Y3 = M (S - X3) - 8 Y^4,
    // Z3 = 2 Y Z.
    Fe m;
    F.Sqr(t1, p.X);
    F.Add(m, t1, t1);
    F.Add(m, m, t1);
    F.Sqr(t2, p.Z);
    F.Sqr(t2, t2);
    F.Mul(t2, t2, A);
    F.Add(m, m, t2);
    F.Mul(t3, p.Y, p.Z);
    F.Add(r.Z, t3, t3);
    F.Sqr(t1, p.Y);
    F.Mul(t2, p.X, t1);
    F.Add(t2, t2, t2);
    F.Add(t2, t2, t2);  // S
    F.Sqr(t1, t1);
    F.Add(t1, t1, t1);
    F.Add(t1, t1, t1);
    F.Add(t1, t1, t1);  // 8 Y^4
    F.Sqr(t3, m);
    F.Sub(t3, t3, t2);
    F.Sub(r.X, t3, t2);
    F.Sub(t2, t2, r.X);
    F.Mul(t2, m, t2);
    F.Sub(r.Y, t2, t1);
  }

  // r = p + q for affine q, neither at infinity and p != +-q; H and R are
  // the differences that are both zero for p = q and H alone for p = -q
  // (then r.Z = 0). r may be p.
  void AddMixedRaw(TJacOf<Fe>& r, const TJacOf<Fe>& p, const TAffOf<Fe>& q, Fe& H, Fe& R) const {
    Fe z1z1, u2, s2, hh, i, j, v, t;
    F.Sqr(z1z1, p.Z);
    F.Mul(u2, q.X, z1z1);
    F.Mul(s2, q.Y, p.Z);
    F.Mul(s2, s2, z1z1);
    F.Sub(H, u2, p.X);
    F.Sqr(hh, H);
    F.Add(i, hh, hh);
    F.Add(i, i, i);  // 4 HH
    F.Mul(j, H, i);
    F.Sub(R, s2, p.Y);
    F.Add(t, R, R);  // r = 2 (S2 - Y1)
    F.Mul(v, p.X, i);
    // Z3 = (Z1 + H)^2 - Z1Z1 - HH.
    F.Add(u2, p.Z, H);
    F.Sqr(u2, u2);
    F.Sub(u2, u2, z1z1);
    F.Sub(r.Z, u2, hh);
    // X3 = r^2 - J - 2V; Y3 = r (V - X3) - 2 Y1 J.
    F.Mul(s2, p.Y, j);
    F.Sqr(u2, t);
    F.Sub(u2, u2, j);
    F.Sub(u2, u2, v);
    F.Sub(r.X, u2, v);
    F.Sub(v, v, r.X);
    F.Mul(v, t, v);
    F.Add(s2, s2, s2);
    F.Sub(r.Y, v, s2);
  }

  // r = p + q for Jacobian points, neither at infinity and p != +-q; H
  // and R as in AddMixedRaw. r may be p or q.
  void AddRaw(TJacOf<Fe>& r, const TJacOf<Fe>& p, const TJacOf<Fe>& q, Fe& H, Fe& R) const {
    Fe z1z1, z2z2, u1, u2, s1, s2, i, j, v, t;
    F.Sqr(z1z1, p.Z);
    F.Sqr(z2z2, q.Z);
    F.Mul(u1, p.X, z2z2);
    F.Mul(u2, q.X, z1z1);
    F.Mul(s1, p.Y, q.Z);
    F.Mul(s1, s1, z2z2);
    F.Mul(s2, q.Y, p.Z);
    F.Mul(s2, s2, z1z1);
    F.Sub(H, u2, u1);
    F.Add(i, H, H);
    F.Sqr(i, i);  // (2H)^2
    F.Mul(j, H, i);
    F.Sub(R, s2, s1);
    F.Add(t, R, R);
    F.Mul(v, u1, i);
    // Z3 = ((Z1 + Z2)^2 - Z1Z1 - Z2Z2) H.
    F.Add(u2, p.Z, q.Z);
    F.Sqr(u2, u2);
    F.Sub(u2, u2, z1z1);
    F.Sub(u2, u2, z2z2);
    F.Mul(r.Z, u2, H);
    // X3 = r^2 - J - 2V; Y3 = r (V - X3) - 2 S1 J.
    F.Mul(s1, s1, j);
    F.Sqr(u2, t);
    F.Sub(u2, u2, j);
    F.Sub(u2, u2, v);
    F.Sub(r.X, u2, v);
    F.Sub(v, v, r.X);
    F.Mul(v, t, v);
    F.Add(s1, s1, s1);
    F.Sub(r.Y, v, s1);
  }

  // p += q (affine), for public data: branches on the special cases.
  void AddMixedPublic(TJacOf<Fe>& p, const TAffOf<Fe>& q) const {
    if (IsInfinity(p)) {
      FromAffine(p, q);
      return;
    }
    Fe h, r;
    TJacOf<Fe> sum;
    AddMixedRaw(sum, p, q, h, r);
    if (F.IsZero(h)) {
      if (F.IsZero(r)) {
        Double(p, p);
      } else {
        SetInfinity(p);
      }
      return;
    }
    p = sum;
  }

  // p += q, for public data.
  void AddPublic(TJacOf<Fe>& p, const TJacOf<Fe>& q) const {
    if (IsInfinity(q)) return;
    if (IsInfinity(p)) {
      p = q;
      return;
    }
    Fe h, r;
    TJacOf<Fe> sum;
    AddRaw(sum, p, q, h, r);
    if (F.IsZero(h)) {
      if (F.IsZero(r)) {
        Double(p, p);
      } else {
        SetInfinity(p);
      }
      return;
    }
    p = sum;
  }

  // p += q (affine) unless Skip is set, in constant time: p at infinity
  // gives q, and with Complete also p = q gives 2q (p = -q gives Z = 0
  // from the formula). Without Complete the caller guarantees p != q.
  void AddMixedSecret(TJacOf<Fe>& p, const TAffOf<Fe>& q, TMask Skip, bool Complete) const {
    Fe h, r;
    TJacOf<Fe> sum;
    AddMixedRaw(sum, p, q, h, r);
    const TMask p_infinite = F.ZeroMask(p.Z);
    if (Complete) {
      TJacOf<Fe> twice;
      Double(twice, p);
      const TMask same = F.ZeroMask(h) & F.ZeroMask(r) & ~p_infinite;
      SelectPoint(sum, same, twice, sum);
    }
    TJacOf<Fe> qj;
    FromAffine(qj, q);
    SelectPoint(sum, p_infinite, qj, sum);
    SelectPoint(p, Skip, p, sum);
  }

  // r = a where mask is set, else b.
  static void SelectPoint(TJacOf<Fe>& r, TMask mask, const TJacOf<Fe>& a, const TJacOf<Fe>& b) {
    constexpr int N = Ops::kWords;
    SelectWords<N>(r.X.w, mask, a.X.w, b.X.w);
    SelectWords<N>(r.Y.w, mask, a.Y.w, b.Y.w);
    SelectWords<N>(r.Z.w, mask, a.Z.w, b.Z.w);
  }
};

}  // namespace halvex::ec_detail
