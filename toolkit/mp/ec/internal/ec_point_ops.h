// Point formulas on Jacobian coordinates (x = X / Z^2, y = Y / Z^3, Z = 0
// the point at infinity) for the scalar multiplications of
// ec_multiply.h, written once over any operation set of ec_field_ops.h.
//
// Doubling is dbl-2004-hmv for A = -3 (4 products, 4 squares) and the
// IEEE 1363 A.10.4 form otherwise; a point with Y = 0 or Z = 0 gets Z = 0
// from the formula itself. Mixed addition (affine second point) is
// madd-2004-hmv (8 products, 3 squares), full addition add-1998-cmo-2 (12
// products, 4 squares): of the published forms, those with the fewest
// additions besides their products, which cost about a third of a product
// each here. Both leave the point at infinity, equal and
// opposite points to their callers: the variable-time forms (for public
// scalars) branch on them, AddMixedSecret settles them with masks.
//
// These formulas serve the scalar multiplications, whose results leave
// as affine points; the published Jacobian operations of ec_arith.h keep
// the IEEE 1363 formulas of ec_context.cc. Internal to the curve
// arithmetic.
#pragma once

#include "toolkit/mp/ec/internal/ec_field_ops.h"
#include "toolkit/mp/internal/mp_ct.h"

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
      // dbl-2004-hmv: M = 3 (X - Z^2)(X + Z^2), Z3 = 2 Y Z, S = 4 X Y^2,
      // X3 = M^2 - 2S, Y3 = M (S - X3) - 8 Y^4 (the values of IEEE 1363).
      F.Sqr(t1, p.Z);
      F.Sub(t2, p.X, t1);
      F.Add(t1, p.X, t1);
      F.Mul(t2, t2, t1);
      F.Add(t1, t2, t2);
      F.Add(t2, t1, t2);  // M
      F.Add(t4, p.Y, p.Y);
      F.Mul(r.Z, t4, p.Z);
      F.Sqr(t4, t4);       // 4 Y^2
      F.Mul(t3, t4, p.X);  // S
      F.Sqr(t4, t4);
      F.Half(t4, t4);  // 8 Y^4
      F.Sqr(t1, t2);
      F.Add(r.X, t3, t3);
      F.Sub(r.X, t1, r.X);
      F.Sub(t1, t3, r.X);
      F.Mul(t1, t1, t2);
      F.Sub(r.Y, t1, t4);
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

  // r = p + q for affine q, neither at infinity and p != +-q (madd-2004-
  // hmv); H = U2 - X1 and R = S2 - Y1 are both zero for p = q and H alone
  // for p = -q (then r.Z = 0). r may be p.
  void AddMixedRaw(TJacOf<Fe>& r, const TJacOf<Fe>& p, const TAffOf<Fe>& q, Fe& H, Fe& R) const {
    Fe t1, t2, t3, t4;
    F.Sqr(t1, p.Z);
    F.Mul(t2, t1, p.Z);
    F.Mul(t1, t1, q.X);  // U2
    F.Mul(t2, t2, q.Y);  // S2
    F.Sub(H, t1, p.X);
    F.Sub(R, t2, p.Y);
    F.Sqr(t4, H);
    F.Mul(t3, t4, H);    // H^3
    F.Mul(t4, t4, p.X);  // X1 H^2
    F.Mul(t1, t3, p.Y);  // Y1 H^3
    F.Mul(r.Z, p.Z, H);
    // X3 = R^2 - 2 X1 H^2 - H^3; Y3 = R (X1 H^2 - X3) - Y1 H^3.
    F.Add(t2, t4, t4);
    F.Sqr(r.X, R);
    F.Sub(r.X, r.X, t2);
    F.Sub(r.X, r.X, t3);
    F.Sub(t4, t4, r.X);
    F.Mul(t4, t4, R);
    F.Sub(r.Y, t4, t1);
  }

  // r = p + q for Jacobian points, neither at infinity and p != +-q
  // (add-1998-cmo-2); H = U2 - U1 and R = S2 - S1 as in AddMixedRaw. r may
  // be p or q.
  void AddRaw(TJacOf<Fe>& r, const TJacOf<Fe>& p, const TJacOf<Fe>& q, Fe& H, Fe& R) const {
    Fe z1z1, z2z2, u1, u2, s1, s2, hh, hhh;
    F.Sqr(z1z1, p.Z);
    F.Sqr(z2z2, q.Z);
    F.Mul(u1, p.X, z2z2);
    F.Mul(u2, q.X, z1z1);
    F.Mul(s1, p.Y, q.Z);
    F.Mul(s1, s1, z2z2);
    F.Mul(s2, q.Y, p.Z);
    F.Mul(s2, s2, z1z1);
    F.Sub(H, u2, u1);
    F.Sub(R, s2, s1);
    F.Mul(z1z1, p.Z, q.Z);
    F.Mul(r.Z, z1z1, H);
    // X3 = R^2 - H^3 - 2 U1 H^2; Y3 = R (U1 H^2 - X3) - S1 H^3.
    F.Sqr(hh, H);
    F.Mul(hhh, H, hh);
    F.Mul(u1, u1, hh);  // V
    F.Sqr(r.X, R);
    F.Sub(r.X, r.X, hhh);
    F.Sub(r.X, r.X, u1);
    F.Sub(r.X, r.X, u1);
    F.Sub(u1, u1, r.X);
    F.Mul(u1, u1, R);
    F.Mul(s1, s1, hhh);
    F.Sub(r.Y, u1, s1);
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
    Settle(p, sum, h, r);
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
    Settle(p, sum, h, r);
  }

  // p += q (affine) unless Skip is set, in constant time: p at infinity
  // gives q, and with Complete also p = q gives 2q (p = -q gives Z = 0
  // from the formula). Without Complete the caller guarantees p != q.
  void AddMixedSecret(TJacOf<Fe>& p, const TAffOf<Fe>& q, std::uint64_t Skip, bool Complete) const {
    Fe h, r;
    TJacOf<Fe> sum;
    AddMixedRaw(sum, p, q, h, r);
    const std::uint64_t p_infinite = F.ZeroMask(p.Z);
    if (Complete) {
      TJacOf<Fe> twice;
      Double(twice, p);
      const std::uint64_t same = F.ZeroMask(h) & F.ZeroMask(r) & ~p_infinite;
      MovePointIf(sum, twice, same);
    }
    TJacOf<Fe> qj;
    FromAffine(qj, q);
    MovePointIf(sum, qj, p_infinite);
    MovePointIf(p, sum, ~Skip);
  }

  // p = the sum of a raw addition, or 2p or infinity where its differences
  // say p = q or p = -q.
  void Settle(TJacOf<Fe>& p, const TJacOf<Fe>& sum, const Fe& h, const Fe& r) const {
    if (!F.IsZero(h)) {
      p = sum;
    } else if (F.IsZero(r)) {
      Double(p, p);
    } else {
      SetInfinity(p);
    }
  }

  // r = a where mask is set (all ones), else r unchanged.
  static void MovePointIf(TJacOf<Fe>& r, const TJacOf<Fe>& a, std::uint64_t mask) {
    constexpr std::size_t N = Ops::kWords;
    mp_ct::MoveIf(r.X.w, a.X.w, N, mask);
    mp_ct::MoveIf(r.Y.w, a.Y.w, N, mask);
    mp_ct::MoveIf(r.Z.w, a.Z.w, N, mask);
  }
};

}  // namespace halvex::ec_detail
