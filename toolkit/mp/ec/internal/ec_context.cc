#include "toolkit/mp/ec/internal/ec_context.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "toolkit/mp/ec/internal/ec_field_ops.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex::ec_detail {

namespace {

constexpr int kBaseWindow = 7;   // 32 affine multiples of G
constexpr int kPointWindow = 5;  // 8 Jacobian multiples of any point
constexpr std::size_t kCacheSize = 16;

void AppendInt(std::string& out, PMPInteger X) {
  const std::uint32_t n = mp_internal::Significant(X);
  out += static_cast<char>(n == 0 ? 0 : (X->Sign < 0 ? 2 : 1));
  out += static_cast<char>(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = X->Low(i);
    out.append(reinterpret_cast<const char*>(&v), 4);
  }
}

// Width-w non-adjacent form, least significant digit first.
std::vector<std::int8_t> Wnaf(const TScalar& k, int w) {
  TScalar v = k;
  v.push_back(0);
  std::vector<std::int8_t> out;
  out.reserve(v.size() * 64 + 1);
  const auto is_zero = [&v] {
    return std::all_of(v.begin(), v.end(), [](std::uint64_t x) { return x == 0; });
  };
  const int full = 1 << w;
  while (!is_zero()) {
    int d = 0;
    if (v[0] & 1) {
      d = static_cast<int>(v[0] & static_cast<std::uint64_t>(full - 1));
      if (d >= full / 2) d -= full;
      if (d > 0) {
        std::uint64_t borrow = static_cast<std::uint64_t>(d);
        for (std::size_t i = 0; i < v.size() && borrow != 0; ++i) {
          const std::uint64_t old = v[i];
          v[i] = old - borrow;
          borrow = old < borrow ? 1 : 0;
        }
      } else {
        std::uint64_t carry = static_cast<std::uint64_t>(-d);
        for (std::size_t i = 0; i < v.size() && carry != 0; ++i) {
          v[i] += carry;
          carry = v[i] < carry ? 1 : 0;
        }
      }
    }
    out.push_back(static_cast<std::int8_t>(d));
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] = (v[i] >> 1) | (i + 1 < v.size() ? v[i + 1] << 63 : 0);
    }
  }
  WipeMemory(v.data(), static_cast<std::ptrdiff_t>(v.size() * 8));
  return out;
}

}  // namespace

std::string CurveFingerprint(const TECCurve& Curve) {
  std::string key;
  AppendInt(key, Curve.P);
  AppendInt(key, Curve.A);
  AppendInt(key, Curve.B);
  AppendInt(key, Curve.N);
  AppendInt(key, Curve.G.X);
  AppendInt(key, Curve.G.Y);
  AppendInt(key, Curve.G.Z);
  key += Curve.G.Z ? 'j' : 'a';
  return key;
}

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
  std::string key = CurveFingerprint(Curve);
  {
    std::lock_guard<std::mutex> guard(lock);
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].first == key) {
        auto found = cache[i].second;
        std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                    cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return found;
      }
    }
  }
  auto made = std::make_shared<const TECContext>(Curve);
  std::lock_guard<std::mutex> guard(lock);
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
  FField.Neg(minus3, three);
  FAMinus3 = FField.Equal(FA, minus3);
  FField.ToMont(FA, FA);
  FField.ToMont(FB, FB);
  if (Curve.N && Curve.N->Sign > 0 && TECField::Supports(Curve.N)) FScalars.emplace(Curve.N);
  if (Curve.G.X && Curve.G.Y) {
    TJac g;
    LoadPoint(g, Curve.G);
    if (!IsInfinity(g)) {
      ToAffine(FBase, g);
      FHasBase = true;
    }
  }
}

void TECContext::ToAffineAll(const std::vector<TJac>& in, std::vector<TAff>& out) const {
  const std::size_t count = in.size();
  out.resize(count);
  // Montgomery's trick: one inversion for the whole list (a point at
  // infinity, possible only for a tiny order, is converted alone).
  if (std::any_of(in.begin(), in.end(), [this](const TJac& p) { return IsInfinity(p); })) {
    for (std::size_t i = 0; i < count; ++i) ToAffine(out[i], in[i]);
    return;
  }
  std::vector<TFe> prefix(count);
  prefix[0] = in[0].Z;
  for (std::size_t i = 1; i < count; ++i) FField.Mul(prefix[i], prefix[i - 1], in[i].Z);
  TFe inv;
  FField.Inv(inv, prefix[count - 1]);
  for (std::size_t i = count; i-- > 0;) {
    TFe zi;
    if (i > 0) {
      FField.Mul(zi, inv, prefix[i - 1]);
      FField.Mul(inv, inv, in[i].Z);
    } else {
      zi = inv;
    }
    TFe zi2;
    FField.Sqr(zi2, zi);
    FField.Mul(out[i].X, in[i].X, zi2);
    FField.Mul(zi2, zi2, zi);
    FField.Mul(out[i].Y, in[i].Y, zi2);
    out[i].Infinity = false;
  }
}

void TECContext::BuildBaseTable() const {
  const std::size_t count = std::size_t{1} << (kBaseWindow - 2);
  std::vector<TJac> jac(count);
  FromAffine(jac[0], FBase);
  TJac twice = jac[0];
  Double(twice);
  for (std::size_t i = 1; i < count; ++i) {
    jac[i] = jac[i - 1];
    Add(jac[i], twice);
  }
  ToAffineAll(jac, FBaseTable);
}

void TECContext::BuildCombTable() const {
  const unsigned bits = FScalars ? FScalars->Bits() : FField.Bits() + 1;
  FCombWindows = (bits + 3) / 4;
  std::vector<TJac> jac(std::size_t{15} * FCombWindows);
  TJac step;  // 2^(4i) G
  FromAffine(step, FBase);
  for (unsigned i = 0; i < FCombWindows; ++i) {
    TJac* row = &jac[std::size_t{15} * i];
    row[0] = step;
    for (int j = 1; j < 15; ++j) {
      row[j] = row[j - 1];
      Add(row[j], step);
    }
    step = row[14];
    Add(step, row[0]);  // 16 * 2^(4i) G
  }
  ToAffineAll(jac, FComb);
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

void TECContext::ToAffine(TAff& r, const TJac& p) const {
  if (IsInfinity(p)) {
    r = TAff{};
    r.Infinity = true;
    return;
  }
  TFe zi, zi2;
  FField.Inv(zi, p.Z);
  FField.Sqr(zi2, zi);
  FField.Mul(r.X, p.X, zi2);
  FField.Mul(zi2, zi2, zi);
  FField.Mul(r.Y, p.Y, zi2);
  r.Infinity = false;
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

// IEEE 1363 A.10.4 doubling on the field operations f.
template <class Ops>
void DoubleWith(const Ops& f, const TFe& one, const TFe& a, bool a_minus_3, TJac& p) {
  if (f.IsZero(p.Y) || f.IsZero(p.Z)) {
    p.X = one;
    p.Y = one;
    p.Z = TFe{};
    return;
  }
  TFe m, s, t1, t2;
  if (a_minus_3) {
    // M = 3 (X - Z^2)(X + Z^2) = 3 X^2 - 3 Z^4.
    f.Sqr(t1, p.Z);
    f.Sub(t2, p.X, t1);
    f.Add(t1, p.X, t1);
    f.Mul(m, t1, t2);
    f.Add(t1, m, m);
    f.Add(m, t1, m);
  } else {
    // M = 3 X^2 + A Z^4.
    f.Sqr(m, p.X);
    f.Sqr(t2, p.Z);
    f.Sqr(t2, t2);
    f.Mul(t2, t2, a);
    f.Add(t1, m, m);
    f.Add(m, t1, m);
    f.Add(m, m, t2);
  }
  // Z' = 2 Y Z; S = 4 X Y^2; X' = M^2 - 2S; Y' = M (S - X') - 8 Y^4.
  f.Mul(p.Z, p.Y, p.Z);
  f.Add(p.Z, p.Z, p.Z);
  f.Sqr(t1, p.Y);
  f.Mul(s, p.X, t1);
  f.Add(s, s, s);
  f.Add(s, s, s);
  f.Sqr(t1, t1);
  f.Add(t1, t1, t1);
  f.Add(t1, t1, t1);
  f.Add(t1, t1, t1);
  f.Sqr(p.X, m);
  f.Sub(p.X, p.X, s);
  f.Sub(p.X, p.X, s);
  f.Sub(s, s, p.X);
  f.Mul(p.Y, m, s);
  f.Sub(p.Y, p.Y, t1);
}

// IEEE 1363 A.10.5 addition p += q on the field operations f; false, p
// unchanged, for equal points.
template <class Ops>
bool AddDistinctWith(const Ops& f, const TFe& one, TJac& p, const TJac& q, bool q_affine) {
  TFe u0, s0, u1, s1, t;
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
  TFe w, r;
  f.Sub(w, u0, u1);
  f.Sub(r, s0, s1);
  if (f.IsZero(w)) {
    if (f.IsZero(r)) return false;
    p.X = one;
    p.Y = one;
    p.Z = TFe{};
    return true;
  }
  TFe tt, m, w2, w3;
  f.Add(tt, u0, u1);
  f.Add(m, s0, s1);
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
  WithFieldOps(FField, [&](const auto& ops) { DoubleWith(ops, FField.One(), FA, FAMinus3, p); });
}

bool TECContext::AddDistinct(TJac& p, const TJac& q, bool QIsAffine) const {
  return WithFieldOps(
      FField, [&](const auto& ops) { return AddDistinctWith(ops, FField.One(), p, q, QIsAffine); });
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
  const std::size_t count = std::size_t{1} << (kPointWindow - 2);
  std::vector<TJac> table(count);
  table[0] = p;
  TJac twice = p;
  Double(twice);
  for (std::size_t i = 1; i < count; ++i) {
    table[i] = table[i - 1];
    Add(table[i], twice);
  }
  std::vector<std::int8_t> digits = Wnaf(k, kPointWindow);
  SetInfinity(r);
  for (std::size_t i = digits.size(); i-- > 0;) {
    Double(r);
    const int d = digits[i];
    if (d > 0) {
      Add(r, table[static_cast<std::size_t>(d - 1) / 2]);
    } else if (d < 0) {
      TJac neg;
      Negate(neg, table[static_cast<std::size_t>(-d - 1) / 2]);
      Add(r, neg);
    }
  }
  // The digits spell out the scalar, which may be a secret.
  WipeMemory(digits.data(), static_cast<std::ptrdiff_t>(digits.size()));
  WipeMemory(table.data(), static_cast<std::ptrdiff_t>(table.size() * sizeof(TJac)));
}

void TECContext::MultiplyBase(TJac& r, const TScalar& k) const {
  HALVEX_ASSERT(kUnitArith, FHasBase, "Assertion failure");
  std::call_once(FCombOnce, [this] { BuildCombTable(); });
  unsigned bits = 0;
  for (std::size_t i = k.size(); i-- > 0;) {
    if (k[i] != 0) {
      bits = static_cast<unsigned>(64 * i + 64 - __builtin_clzll(k[i]));
      break;
    }
  }
  SetInfinity(r);
  if (bits > 4 * FCombWindows) {
    // Longer than the table: the general product.
    TJac g;
    FromAffine(g, FBase);
    Multiply(r, k, g);
    return;
  }
  for (unsigned i = 0; i < FCombWindows; ++i) {
    const std::uint64_t word = i / 16 < k.size() ? k[i / 16] : 0;
    const unsigned digit = static_cast<unsigned>(word >> (4 * (i % 16))) & 15;
    if (digit != 0) AddAffine(r, FComb[std::size_t{15} * i + digit - 1]);
  }
}

void TECContext::MultiplyTwo(TJac& r, const TScalar& k1, const TScalar& k2, const TJac& q) const {
  HALVEX_ASSERT(kUnitArith, FHasBase, "Assertion failure");
  std::call_once(FBaseOnce, [this] { BuildBaseTable(); });
  const std::size_t count = std::size_t{1} << (kPointWindow - 2);
  std::vector<TJac> table(count);
  table[0] = q;
  TJac twice = q;
  Double(twice);
  for (std::size_t i = 1; i < count; ++i) {
    table[i] = table[i - 1];
    Add(table[i], twice);
  }
  const std::vector<std::int8_t> d1 = Wnaf(k1, kBaseWindow);
  const std::vector<std::int8_t> d2 = Wnaf(k2, kPointWindow);
  SetInfinity(r);
  for (std::size_t i = std::max(d1.size(), d2.size()); i-- > 0;) {
    Double(r);
    const int a = i < d1.size() ? d1[i] : 0;
    const int b = i < d2.size() ? d2[i] : 0;
    if (a > 0) {
      AddAffine(r, FBaseTable[static_cast<std::size_t>(a - 1) / 2]);
    } else if (a < 0) {
      TAff neg = FBaseTable[static_cast<std::size_t>(-a - 1) / 2];
      FField.Neg(neg.Y, neg.Y);
      AddAffine(r, neg);
    }
    if (b > 0) {
      Add(r, table[static_cast<std::size_t>(b - 1) / 2]);
    } else if (b < 0) {
      TJac neg;
      Negate(neg, table[static_cast<std::size_t>(-b - 1) / 2]);
      Add(r, neg);
    }
  }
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
  r.Z.reset();
  if (IsInfinity(p)) {
    FField.Store(TFe{}, r.X.ref());
    TFe y{};
    if (FField.IsZero(FB)) y.w[0] = 1;
    FField.Store(y, r.Y.ref());
    return;
  }
  TAff a;
  ToAffine(a, p);
  TFe plain;
  FField.FromMont(plain, a.X);
  FField.Store(plain, r.X.ref());
  FField.FromMont(plain, a.Y);
  FField.Store(plain, r.Y.ref());
}

void TECContext::StoreJacobian(const TJac& p, TECPoint& r) const {
  TFe plain;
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
