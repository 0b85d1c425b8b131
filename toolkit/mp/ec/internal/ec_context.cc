/*
 * Turns a curve record into a shared working context and runs point arithmetic on it.
 * TECContext::Of finds a context by a byte key of the curve's parameters or builds one, and the
 * constructor brings A, B and the base point into Montgomery form. The two tables of the base
 * point are filled on first use under once-flags, which lets const methods of a shared object
 * write them. The heavier point operations narrow their arguments to the word size picked by
 * WithFieldOps and widen the result; LoadPoint and the Store methods convert from and to plain
 * integers.
 */
#include "toolkit/mp/ec/internal/ec_context.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/internal/ec_dispatch.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex::ec_detail {

namespace {

constexpr std::size_t kCacheSize = 16;

// Writes a sign byte (0 zero, 1 positive, 2 negative), a limb count and the limbs, lowest first.
// FingerprintIs must follow the same layout. X = -5 gives 2, 1 and the four bytes of 5.
void AppendInt(std::string& out, PMPInteger X) {
  const std::uint32_t n = mp_internal::Significant(X);
  out += static_cast<char>(n == 0 ? 0 : (X->Sign < 0 ? 2 : 1));
  out += static_cast<char>(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = X->Low(i);
    out.append(reinterpret_cast<const char*>(&v), 4);
  }
}

// A Jacobian point in the words of an operation set, and back.
template <class Ops>
TJacOf<typename Ops::Fe> Narrow(const TJac& p) {
  return {Ops::Narrow(p.X), Ops::Narrow(p.Y), Ops::Narrow(p.Z)};
}

template <class Ops>
TJac Widen(const TJacOf<typename Ops::Fe>& p) {
  return {Ops::Widen(p.X), Ops::Widen(p.Y), Ops::Widen(p.Z)};
}

// The parameters that identify a curve, in key order.
std::array<PMPInteger, 7> KeyParts(const TECCurve& Curve) {
  return {Curve.P, Curve.A, Curve.B, Curve.N, Curve.G.X, Curve.G.Y, Curve.G.Z};
}

// True when key is CurveFingerprint(Curve), compared without building it.
bool FingerprintIs(const std::string& key, const TECCurve& Curve) {
  std::size_t at = 0;
  for (PMPInteger X : KeyParts(Curve)) {
    const std::uint32_t n = mp_internal::Significant(X);
    // Tested before the key is read, so a key that ends early counts as a mismatch and is not read
    // past its end.
    if (key.size() < at + 2 + 4 * std::size_t{n}) return false;
    if (key[at] != static_cast<char>(n == 0 ? 0 : (X->Sign < 0 ? 2 : 1)) ||
        key[at + 1] != static_cast<char>(n)) {
      return false;
    }
    at += 2;
    for (std::uint32_t i = 0; i < n; ++i, at += 4) {
      const std::uint32_t v = X->Low(i);
      if (std::memcmp(key.data() + at, &v, 4) != 0) return false;
    }
  }
  return key.size() == at + 1 && key[at] == (Curve.G.Z ? 'j' : 'a');
}

}  // namespace

std::string CurveFingerprint(const TECCurve& Curve) {
  std::string key;
  for (PMPInteger X : KeyParts(Curve)) AppendInt(key, X);
  key += Curve.G.Z ? 'j' : 'a';
  return key;
}

// Packs limbs in pairs, the even one in the low half of a word, and ignores the sign. The top word
// stays zero: three limbs give (3 + 1) / 2 + 1 = 3 words, and k = 0 gives one zero word.
TScalar ScalarOf(PMPInteger k) {
  const std::uint32_t n = mp_internal::Significant(k);
  TScalar out((n + 1) / 2 + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    out[i / 2] |= static_cast<std::uint64_t>(k->Low(i)) << (32 * (i % 2));
  }
  return out;
}

std::shared_ptr<const TECContext> TECContext::Of(const TECCurve& Curve) {
  static std::mutex lock;
  static std::vector<std::pair<std::string, std::shared_ptr<const TECContext>>> cache;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (FingerprintIs(cache[i].first, Curve)) {
        // Copied before the rotation, which can put another entry at index i. The rotation moves
        // entry i to the front: for i = 2, A B C D becomes C A B D.
        auto found = cache[i].second;
        std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                    cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return found;
      }
    }
  }
  // Built without the lock, so a slow build does not hold up other lookups. Two threads that miss
  // on the same curve may both insert a context; the scan then stops at the first.
  std::string key = CurveFingerprint(Curve);
  auto made = std::make_shared<const TECContext>(Curve);
  std::lock_guard<std::mutex> guard(lock);
  // The back is the least recently used entry. Callers that still hold its context keep it alive
  // through their shared_ptr.
  if (cache.size() >= kCacheSize) cache.pop_back();
  cache.insert(cache.begin(), {std::move(key), made});
  return made;
}

TECContext::TECContext(const TECCurve& Curve) : FField(Curve.P) {
  HALVEX_ASSERT(kUnitArith, Curve.A && Curve.B, "Assertion failure");
  FField.LoadReduced(FA, Curve.A);
  FField.LoadReduced(FB, Curve.B);
  TFe minus3, three;
  three.w[0] = 3;
  // FA is still a plain residue here, so it is compared with plain P - 3 before the conversion
  // below. For P = 23 that is 20.
  FField.Neg(minus3, three);
  FAMinus3 = FField.Equal(FA, minus3);
  FField.ToMont(FA, FA);
  FField.ToMont(FB, FB);
  if (Curve.N && Curve.N->Sign > 0 && TECField::Supports(Curve.N)) FScalars.emplace(Curve.N);
  if (Curve.G.X && Curve.G.Y) {
    TJac g;
    // LoadPoint consults FB to recognise affine infinity, so B must be loaded by now. A base point
    // at infinity leaves FHasBase false.
    LoadPoint(g, Curve.G);
    if (!IsInfinity(g)) {
      ToAffine(FBase, g);
      FHasBase = true;
    }
  }
  FNamed = IsNamedCurve(Curve);
  if (FScalars && FScalars->Words() == FField.Words()) {
    MPInt twice(MPCopy(Curve.N));
    MPAdd(twice.ref(), Curve.N);
    // An x below P is then below 2N, so x mod N is x or x - N. With P = 23 and N = 19 the test is
    // 23 <= 38, and x = 22 becomes 3.
    FXBelowTwiceN = MPCompare(Curve.P, twice) <= 0;
  }
}

void TECContext::BuildBaseTable() const {
  WithFieldOps(FField, [this](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    const TCurveOps<Ops> c(f, FA, FAMinus3);
    std::vector<TJacOf<typename Ops::Fe>> points(kBaseTableEntries);
    TJacOf<typename Ops::Fe> g;
    c.FromAffine(g, {Ops::Narrow(FBase.X), Ops::Narrow(FBase.Y)});
    OddMultiples(c, g, points.data(), kBaseTableEntries);
    // The odd multiples below 2^8 of a point of order at least 2^8 are
    // finite; a base point of smaller order gets no table.
    for (const auto& p : points) {
      // Leaves FBaseTable empty, which MultiplyTwo takes as the signal to compute two separate
      // products.
      if (c.IsInfinity(p)) return;
    }
    FBaseTable.assign(points.size() * 2 * Ops::kWords, 0);
    ToAffineAll(c, points, FBaseTable.data());
  });
}

void TECContext::BuildCombTable() const {
  const unsigned bits = FScalars->Bits();
  FCombShape = CombShapeFor(bits);
  WithFieldOps(FField, [this](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    const TCurveOps<Ops> c(f, FA, FAMinus3);
    const std::size_t entries = static_cast<std::size_t>(FCombShape.Entries());
    std::vector<TJacOf<typename Ops::Fe>> points(entries *
                                                 static_cast<std::size_t>(FCombShape.Windows));
    TJacOf<typename Ops::Fe> step;  // 2^(w j) G
    c.FromAffine(step, {Ops::Narrow(FBase.X), Ops::Narrow(FBase.Y)});
    // Row j holds 1 to 2^(w-1) times step. Doubling the last entry gives 2^w step, the start of
    // the next row: with w = 4 the first row is G to 8G and the second starts at 16G.
    for (int j = 0; j < FCombShape.Windows; ++j) {
      auto* row = &points[static_cast<std::size_t>(j) * entries];
      row[0] = step;
      for (std::size_t i = 1; i < entries; ++i) {
        row[i] = row[i - 1];
        // At i = 1 both operands are step itself, so this addition has to handle equal points.
        c.AddPublic(row[i], step);
      }
      c.Double(step, row[entries - 1]);  // 2^w 2^(w j) G
    }
    for (const auto& p : points) {
      if (c.IsInfinity(p)) return;  // a base point of small order
    }
    FComb.assign(points.size() * 2 * Ops::kWords, 0);
    ToAffineAll(c, points, FComb.data());
  });
}

void TECContext::SetInfinity(TJac& p) const {
  p.X = FField.One();
  p.Y = FField.One();
  p.Z = TFe{};
}

void TECContext::FromAffine(TJac& r, const TAff& a) const {
  if (a.Infinity) {
    SetInfinity(r);
    return;
  }
  r.X = a.X;
  r.Y = a.Y;
  r.Z = FField.One();
}

// Infinity is caught first because Z = 0 has no inverse, and ToAffineSecret would clear the
// Infinity flag.
void TECContext::ToAffine(TAff& r, const TJac& p) const {
  if (IsInfinity(p)) {
    r = TAff{};
    r.Infinity = true;
    return;
  }
  ToAffineSecret(r, p);
}

bool TECContext::OnCurve(const TAff& a) const {
  if (a.Infinity) return true;
  TFe lhs, rhs;
  FField.Sqr(lhs, a.Y);
  FField.Sqr(rhs, a.X);
  FField.Add(rhs, rhs, FA);
  FField.Mul(rhs, rhs, a.X);
  FField.Add(rhs, rhs, FB);
  return FField.Equal(lhs, rhs);
}

// The affine equation multiplied by Z^6, with x = X / Z^2 and y = Y / Z^3, so the check needs no
// inversion.
bool TECContext::OnCurve(const TJac& p) const {
  if (IsInfinity(p)) return true;
  // Y^2 = X^3 + A X Z^4 + B Z^6.
  TFe z2, z4, z6, lhs, rhs, t;
  FField.Sqr(z2, p.Z);
  FField.Sqr(z4, z2);
  FField.Mul(z6, z4, z2);
  FField.Sqr(lhs, p.Y);
  FField.Sqr(rhs, p.X);
  FField.Mul(t, FA, z4);
  FField.Add(rhs, rhs, t);
  FField.Mul(rhs, rhs, p.X);
  FField.Mul(t, FB, z6);
  FField.Add(rhs, rhs, t);
  return FField.Equal(lhs, rhs);
}

namespace {

// IEEE 1363 A.10.5 addition p += q on the field operations f; false, p
// unchanged, for equal points.
template <class Ops, class Fe = typename Ops::Fe>
bool AddDistinctWith(const Ops& f, const Fe& one, TJacOf<Fe>& p, const TJacOf<Fe>& q,
                     bool q_affine) {
  // u0, s0 and u1, s1 are the coordinates of p and q scaled to a common denominator, so their
  // differences w and r show whether x and y agree.
  Fe u0, s0, u1, s1, t;
  if (q_affine) {
    u0 = p.X;
    s0 = p.Y;
  } else {
    f.Sqr(t, q.Z);
    f.Mul(u0, p.X, t);
    f.Mul(t, t, q.Z);
    f.Mul(s0, p.Y, t);
  }
  f.Sqr(t, p.Z);
  f.Mul(u1, q.X, t);
  f.Mul(t, t, p.Z);
  f.Mul(s1, q.Y, t);
  Fe w, r;
  f.Sub(w, u0, u1);
  f.Sub(r, s0, s1);
  // With equal x, equal y means the same point, reported before p is written; otherwise p = -q and
  // the sum is infinity.
  if (f.IsZero(w)) {
    if (f.IsZero(r)) return false;
    p.X = one;
    p.Y = one;
    p.Z = Fe{};
    return true;
  }
  Fe tt, m, w2, w3;
  f.Add(tt, u0, u1);
  f.Add(m, s0, s1);
  // For P = 23 and A = B = 1, (3, 10) plus affine (9, 7) has w = 17 and r = 3, giving X = 14, Y =
  // 4, Z = 17, which is the affine point (17, 20).
  f.Mul(p.Z, p.Z, w);
  if (!q_affine) f.Mul(p.Z, p.Z, q.Z);
  f.Sqr(w2, w);
  f.Mul(w3, w2, w);
  f.Mul(tt, tt, w2);  // T W^2
  f.Sqr(p.X, r);
  f.Sub(p.X, p.X, tt);
  f.Sub(tt, tt, p.X);
  f.Sub(tt, tt, p.X);  // V = T W^2 - 2 X2
  f.Mul(tt, tt, r);
  f.Mul(m, m, w3);
  f.Sub(tt, tt, m);
  f.Half(p.Y, tt);
  return true;
}

}  // namespace

void TECContext::Double(TJac& p) const {
  if (FField.IsZero(p.Y) || IsInfinity(p)) {
    SetInfinity(p);
    return;
  }
  // The formulas of ec_point_ops.h give the coordinates of IEEE 1363
  // A.10.4 (also dbl-2004-hmv for A = -3).
  WithFieldOps(FField, [&](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    const TCurveOps<Ops> c(f, FA, FAMinus3);
    auto n = Narrow<Ops>(p);
    c.Double(n, n);
    p = Widen<Ops>(n);
  });
}

// Neither point may be at infinity: a zero Z would pass into the product and lose the other point,
// so Add and AddAffine handle that first. Work is done on the copy n, which keeps p intact on
// false.
bool TECContext::AddDistinct(TJac& p, const TJac& q, bool QIsAffine) const {
  return WithFieldOps(FField, [&](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    auto n = Narrow<Ops>(p);
    if (!AddDistinctWith(f, f.One(), n, Narrow<Ops>(q), QIsAffine)) return false;
    p = Widen<Ops>(n);
    return true;
  });
}

void TECContext::Add(TJac& p, const TJac& q) const {
  if (IsInfinity(q)) return;
  if (IsInfinity(p)) {
    p = q;
    return;
  }
  if (!AddDistinct(p, q)) Double(p);
}

void TECContext::AddAffine(TJac& p, const TAff& q) const {
  if (q.Infinity) return;
  if (IsInfinity(p)) {
    FromAffine(p, q);
    return;
  }
  TJac qj;
  FromAffine(qj, q);
  if (!AddDistinct(p, qj, true)) Double(p);
}

void TECContext::Negate(TJac& r, const TJac& p) const {
  r = p;
  FField.Neg(r.Y, p.Y);
}

void TECContext::Multiply(TJac& r, const TScalar& k, const TJac& p) const {
  WithFieldOps(FField, [&](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    const TCurveOps<Ops> c(f, FA, FAMinus3);
    TJacOf<typename Ops::Fe> out;
    MultiplyPublic(c, out, k.data(), static_cast<int>(k.size()), Narrow<Ops>(p));
    r = Widen<Ops>(out);
  });
}

void TECContext::MultiplyBaseSecret(TJac& r, const TFe& k) const {
  HALVEX_ASSERT(kUnitArith, FHasBase && FScalars, "Assertion failure");
  // The context is shared between threads, so one of them builds the comb while the others wait
  // for it.
  std::call_once(FCombOnce, [this] { BuildCombTable(); });
  const int words = FScalars->Words();
  if (FComb.empty()) {
    TJac g;
    FromAffine(g, FBase);
    Multiply(r, TScalar(k.w, k.w + words), g);
    return;
  }
  WithFieldOps(FField, [&](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    const TCurveOps<Ops> c(f, FA, FAMinus3);
    TJacOf<typename Ops::Fe> out;
    ec_detail::MultiplyBaseSecret(c, out, FComb.data(), FCombShape, FScalars->Bits(), k.w, words,
                                  !FNamed);
    r = Widen<Ops>(out);
    // out is derived from the secret k; clearing r is left to the caller.
    WipeMemory(&out, sizeof(out));
  });
}

void TECContext::MultiplyTwo(TJac& r, const TFe& k1, const TFe& k2, const TJac& q) const {
  HALVEX_ASSERT(kUnitArith, FHasBase && FScalars, "Assertion failure");
  std::call_once(FBaseOnce, [this] { BuildBaseTable(); });
  const int words = FScalars->Words();
  // r must not be the same object as q, since this path writes r before it reads q.
  if (FBaseTable.empty()) {
    TJac g, other;
    FromAffine(g, FBase);
    Multiply(r, TScalar(k1.w, k1.w + words), g);
    Multiply(other, TScalar(k2.w, k2.w + words), q);
    Add(r, other);
    return;
  }
  WithFieldOps(FField, [&](const auto& f) {
    using Ops = std::decay_t<decltype(f)>;
    const TCurveOps<Ops> c(f, FA, FAMinus3);
    TJacOf<typename Ops::Fe> out;
    MultiplyTwoPublic(c, out, FBaseTable.data(), k1.w, k2.w, words, Narrow<Ops>(q));
    r = Widen<Ops>(out);
  });
}

// Needs a single inversion: X / Z^2 and Y / Z^3 both come from 1 / Z. The caller must rule out Z =
// 0.
void TECContext::ToAffineSecret(TAff& r, const TJac& p) const {
  TFe zi, zi2;
  FField.Inv(zi, p.Z);
  FField.Sqr(zi2, zi);
  FField.Mul(r.X, p.X, zi2);
  FField.Mul(zi2, zi2, zi);
  FField.Mul(r.Y, p.Y, zi2);
  r.Infinity = false;
  WipeMemory(&zi, sizeof(zi));
  WipeMemory(&zi2, sizeof(zi2));
}

bool TECContext::LoadPoint(TJac& r, const TECPoint& p) const {
  TFe x, y;
  FField.LoadReduced(x, p.X);
  FField.LoadReduced(y, p.Y);
  if (p.Z) {
    TFe z;
    FField.LoadReduced(z, p.Z);
    if (FField.IsZero(z)) {
      SetInfinity(r);
      return true;
    }
    FField.ToMont(r.X, x);
    FField.ToMont(r.Y, y);
    FField.ToMont(r.Z, z);
    return true;
  }
  TFe one{};
  one.w[0] = 1;
  // Affine infinity is written as a point off the curve. (0, 0) satisfies the equation exactly
  // when B = 0, so (0, 1) is used in that case. StoreAffine must keep the same convention.
  const bool b_zero = FField.IsZero(FB);
  if (FField.IsZero(x) && FField.Equal(y, b_zero ? one : TFe{})) {
    SetInfinity(r);
    return true;
  }
  FField.ToMont(r.X, x);
  FField.ToMont(r.Y, y);
  r.Z = FField.One();
  return true;
}

void TECContext::StoreAffine(const TJac& p, TECPoint& r) const {
  TAff a;
  ToAffine(a, p);
  StoreAffine(a, r);
}

void TECContext::StoreAffine(const TAff& a, TECPoint& r) const {
  // LoadPoint tells affine from Jacobian records by the presence of Z, so an old Z must go.
  r.Z.reset();
  if (a.Infinity) {
    FField.Store(TFe{}, r.X.ref());
    TFe y{};
    if (FField.IsZero(FB)) y.w[0] = 1;
    FField.Store(y, r.Y.ref());
    return;
  }
  TFe plain;
  FField.FromMont(plain, a.X);
  FField.Store(plain, r.X.ref());
  FField.FromMont(plain, a.Y);
  FField.Store(plain, r.Y.ref());
}

void TECContext::StoreJacobian(const TJac& p, TECPoint& r) const {
  TFe plain;
  // Internally infinity may carry any X and Y, as IsInfinity tests Z alone; it is stored in one
  // fixed form.
  if (IsInfinity(p)) {
    TFe one{};
    one.w[0] = 1;
    FField.Store(one, r.X.ref());
    FField.Store(one, r.Y.ref());
    FField.Store(TFe{}, r.Z.ref());
    return;
  }
  FField.FromMont(plain, p.X);
  FField.Store(plain, r.X.ref());
  FField.FromMont(plain, p.Y);
  FField.Store(plain, r.Y.ref());
  FField.FromMont(plain, p.Z);
  FField.Store(plain, r.Z.ref());
}

}  // namespace halvex::ec_detail
