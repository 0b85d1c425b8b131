#include "toolkit/mp/ec/internal/ec_divsteps.h"

#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::ec_detail {

namespace {

__extension__ using i128 = __int128;
using TLimbs = TDivstepInverse::TLimbs;

constexpr std::int64_t kMask62 = (std::int64_t{1} << 62) - 1;
constexpr int kRounds = 12;  // 744 divsteps >= 741

// The transition matrix of 62 divsteps: 2^62 (f', g') = (u f + v g, q f + r g).
struct TMatrix {
  std::int64_t u, v, q, r;
};

TLimbs FromWords(const std::uint64_t* w) {
  const auto m = static_cast<std::uint64_t>(kMask62);
  return {{static_cast<std::int64_t>(w[0] & m),
           static_cast<std::int64_t>((w[0] >> 62 | w[1] << 2) & m),
           static_cast<std::int64_t>((w[1] >> 60 | w[2] << 4) & m),
           static_cast<std::int64_t>((w[2] >> 58 | w[3] << 6) & m),
           static_cast<std::int64_t>(w[3] >> 56)}};
}

// For 0 <= value < 2^256 with the low four limbs in [0, 2^62).
void ToWords(const TLimbs& l, std::uint64_t* w) {
  const auto v = [&l](int i) { return static_cast<std::uint64_t>(l.v[i]); };
  w[0] = v(0) | v(1) << 62;
  w[1] = v(1) >> 2 | v(2) << 60;
  w[2] = v(2) >> 4 | v(3) << 58;
  w[3] = v(3) >> 6 | v(4) << 56;
}

// The low 64 bits of a (two's complement).
std::uint64_t LowWord(const TLimbs& a) {
  return static_cast<std::uint64_t>(a.v[0]) | static_cast<std::uint64_t>(a.v[1]) << 62;
}

// 62 divsteps on the low words f and g (f odd); returns the new delta.
// The arithmetic is on unsigned words (wrapping), read as two's complement.
// With x the swap mask (delta > 0 and g odd) and y the mask of an odd g, a
// step is g' = (g + (x ? -f : f) & y) / 2, f' = x ? g : f, delta' =
// (x ? -delta : delta) + 1, and the same for the rows of the matrix, the
// f row doubling in place of the halving.
std::int64_t Divsteps62(std::int64_t delta, std::uint64_t f, std::uint64_t g, TMatrix& t) {
  std::uint64_t u = 1, v = 0, q = 0, r = 1;
  auto d = static_cast<std::uint64_t>(delta);
  for (int i = 0; i < 62; ++i) {
    const std::uint64_t y = mp_ct::Hide(0 - (g & 1));
    const std::uint64_t x =
        mp_ct::Hide(static_cast<std::uint64_t>(static_cast<std::int64_t>(0 - d) >> 63) & y);
    d = ((d ^ x) - x) + 1;
    const std::uint64_t nf = f ^ ((f ^ g) & x);
    g = (g + (((f ^ x) - x) & y)) >> 1;
    f = nf;
    const std::uint64_t nu = u ^ ((u ^ q) & x), nv = v ^ ((v ^ r) & x);
    q += ((u ^ x) - x) & y;
    r += ((v ^ x) - x) & y;
    u = nu << 1;
    v = nv << 1;
  }
  t = {static_cast<std::int64_t>(u), static_cast<std::int64_t>(v), static_cast<std::int64_t>(q),
       static_cast<std::int64_t>(r)};
  return static_cast<std::int64_t>(d);
}

// (f, g) = T (f, g) / 2^62, exactly.
void UpdateFG(TLimbs& f, TLimbs& g, const TMatrix& t) {
  i128 cf = static_cast<i128>(t.u) * f.v[0] + static_cast<i128>(t.v) * g.v[0];
  i128 cg = static_cast<i128>(t.q) * f.v[0] + static_cast<i128>(t.r) * g.v[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < 5; ++i) {
    cf += static_cast<i128>(t.u) * f.v[i] + static_cast<i128>(t.v) * g.v[i];
    cg += static_cast<i128>(t.q) * f.v[i] + static_cast<i128>(t.r) * g.v[i];
    f.v[i - 1] = static_cast<std::int64_t>(cf) & kMask62;
    g.v[i - 1] = static_cast<std::int64_t>(cg) & kMask62;
    cf >>= 62;
    cg >>= 62;
  }
  f.v[4] = static_cast<std::int64_t>(cf);
  g.v[4] = static_cast<std::int64_t>(cg);
}

// a += m where mask is set, carrying through the limbs.
void AddIf(TLimbs& a, const TLimbs& m, std::int64_t mask) {
  std::int64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const std::int64_t s = a.v[i] + (m.v[i] & mask) + carry;
    a.v[i] = s & kMask62;
    carry = s >> 62;
  }
  a.v[4] += (m.v[4] & mask) + carry;
}

// a in (-m, 2m) to [0, m).
void Normalize(TLimbs& a, const TLimbs& m) {
  AddIf(a, m, a.v[4] >> 63);  // negative: + m
  TLimbs b;
  std::int64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const std::int64_t s = a.v[i] - m.v[i] + borrow;
    b.v[i] = s & kMask62;
    borrow = s >> 62;
  }
  b.v[4] = a.v[4] - m.v[4] + borrow;
  const std::int64_t keep_b = ~(b.v[4] >> 63);  // a - m >= 0
  for (int i = 0; i < 5; ++i) a.v[i] ^= (a.v[i] ^ b.v[i]) & keep_b;
}

// (d, e) = T (d, e) / 2^62 mod m for d, e in [0, m): the multiple k m
// added, k in [0, 2^62), makes each sum divisible; the results lie in
// (-m, 2m) and are normalised.
void UpdateDE(TLimbs& d, TLimbs& e, const TMatrix& t, const TLimbs& m, std::uint64_t minv) {
  i128 cd = static_cast<i128>(t.u) * d.v[0] + static_cast<i128>(t.v) * e.v[0];
  i128 ce = static_cast<i128>(t.q) * d.v[0] + static_cast<i128>(t.r) * e.v[0];
  const auto mask = static_cast<std::uint64_t>(kMask62);
  const auto kd = static_cast<std::int64_t>((0 - static_cast<std::uint64_t>(cd)) * minv & mask);
  const auto ke = static_cast<std::int64_t>((0 - static_cast<std::uint64_t>(ce)) * minv & mask);
  cd += static_cast<i128>(kd) * m.v[0];
  ce += static_cast<i128>(ke) * m.v[0];
  cd >>= 62;
  ce >>= 62;
  for (int i = 1; i < 5; ++i) {
    cd += static_cast<i128>(t.u) * d.v[i] + static_cast<i128>(t.v) * e.v[i] +
          static_cast<i128>(kd) * m.v[i];
    ce += static_cast<i128>(t.q) * d.v[i] + static_cast<i128>(t.r) * e.v[i] +
          static_cast<i128>(ke) * m.v[i];
    d.v[i - 1] = static_cast<std::int64_t>(cd) & kMask62;
    e.v[i - 1] = static_cast<std::int64_t>(ce) & kMask62;
    cd >>= 62;
    ce >>= 62;
  }
  d.v[4] = static_cast<std::int64_t>(cd);
  e.v[4] = static_cast<std::int64_t>(ce);
  Normalize(d, m);
  Normalize(e, m);
}

}  // namespace

TDivstepInverse::TDivstepInverse(const std::uint64_t* m) : FM(FromWords(m)) {
  // m^-1 mod 2^64 by Newton's iteration, then its low 62 bits.
  std::uint64_t x = m[0];
  for (int i = 0; i < 6; ++i) x *= 2 - m[0] * x;
  FMInv62 = x & static_cast<std::uint64_t>(kMask62);
}

void TDivstepInverse::Invert(std::uint64_t* r, const std::uint64_t* x) const {
  TLimbs f = FM, g = FromWords(x), d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}};
  std::int64_t delta = 1;
  TMatrix t;
  for (int round = 0; round < kRounds; ++round) {
    delta = Divsteps62(delta, LowWord(f), LowWord(g), t);
    UpdateFG(f, g, t);
    UpdateDE(d, e, t, FM, FMInv62);
  }
  // f = +-1 (or m for x = 0, where d = 0): x^-1 = d, or m - d for f = -1.
  TLimbs minus_d = FM;
  std::int64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const std::int64_t s = minus_d.v[i] - d.v[i] + borrow;
    minus_d.v[i] = s & kMask62;
    borrow = s >> 62;
  }
  minus_d.v[4] = minus_d.v[4] - d.v[4] + borrow;
  const std::int64_t negative = f.v[4] >> 63;
  for (int i = 0; i < 5; ++i) d.v[i] ^= (d.v[i] ^ minus_d.v[i]) & negative;
  ToWords(d, r);
  for (TLimbs* l : {&f, &g, &d, &e, &minus_d}) mp_internal::ZeroSecret(l, sizeof(TLimbs));
  mp_internal::ZeroSecret(&t, sizeof(t));
}

}  // namespace halvex::ec_detail
