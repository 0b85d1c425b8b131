/*
 * Implements arithmetic modulo an odd number M of up to nine 64-bit words, mostly on values in
 * Montgomery form a R mod M with R = 2^(64 FWords). The constructor picks routines for the word
 * count, with special ones for the P-256 prime and order, then uses them to derive its own
 * constants, so the order of its steps matters. Arithmetic results are kept below M, which lets
 * comparisons work on raw words. Load, Store and the byte routines deal in plain residues, which
 * callers convert before and after Montgomery products.
 */
#include "toolkit/mp/ec/internal/ec_field.h"

#include <cstring>

#include "toolkit/mp/ec/internal/ec_dispatch.h"
#include "toolkit/mp/ec/x86/ec_mulx.h"

#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex::ec_detail {

namespace {

// r = a + b over n words; returns the carry.
std::uint64_t AddWords(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                       int n) noexcept {
  std::uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const u128 s = static_cast<u128>(a[i]) + b[i] + carry;
    r[i] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  return carry;
}

// r = a - b over n words; returns the borrow.
std::uint64_t SubWords(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                       int n) noexcept {
  std::uint64_t borrow = 0;
  for (int i = 0; i < n; ++i) {
    const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<std::uint64_t>(d);
    // A negative difference wraps, so the high half becomes all ones and one bit of it is the
    // borrow: 0 - 1 stores 2^64 - 1 and borrows 1.
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
  return borrow;
}

int CompareWords(const std::uint64_t* a, const std::uint64_t* b, int n) noexcept {
  for (int i = n - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

// Words above N stay zero in every TFe the field returns.
template <int N>
void ClearAbove(TFe& r) {
  for (int j = N; j < kMaxFieldWords; ++j) r.w[j] = 0;
}

template <int N>
void MontMul(TFe& r, const TFe& a, const TFe& b, const TECField& f) {
  MontMulCore<N>(r.w, a.w, b.w, f.Modulus().w, f.MInv());
  ClearAbove<N>(r);
}

template <int N>
void MontSqr(TFe& r, const TFe& a, const TECField& f) {
  MontMul<N>(r, a, a, f);
}

// The product and square of a four-word operation set on TFe values.
template <class Ops>
void Mul4(TFe& r, const TFe& a, const TFe& b, const TECField& f) {
  // The operands are copied into four-word values first, so r may be the same object as a or b.
  typename Ops::Fe x, y;
  std::memcpy(x.w, a.w, sizeof(x.w));
  std::memcpy(y.w, b.w, sizeof(y.w));
  Ops(f).Mul(x, x, y);
  std::memcpy(r.w, x.w, sizeof(x.w));
  ClearAbove<4>(r);
}

template <class Ops>
void Sqr4(TFe& r, const TFe& a, const TECField& f) {
  typename Ops::Fe x;
  std::memcpy(x.w, a.w, sizeof(x.w));
  Ops(f).Sqr(x, x);
  std::memcpy(r.w, x.w, sizeof(x.w));
  ClearAbove<4>(r);
}

#if defined(__x86_64__)
void MontMul4Mulx(TFe& r, const TFe& a, const TFe& b, const TECField& f) {
  x86::Mont4MulMulx(r.w, a.w, b.w, f.Modulus().w, f.MInv());
  ClearAbove<4>(r);
}

void MontSqr4Mulx(TFe& r, const TFe& a, const TECField& f) { MontMul4Mulx(r, a, a, f); }
#endif

template <int N>
void ModAdd(TFe& r, const TFe& a, const TFe& b, const TECField& f) {
  ModAddCore<N>(r.w, a.w, b.w, f.Modulus().w);
}

template <int N>
void ModSub(TFe& r, const TFe& a, const TFe& b, const TECField& f) {
  ModSubCore<N>(r.w, a.w, b.w, f.Modulus().w);
}

// The nonzero test also keeps 0 away from __builtin_clzll, which is undefined for it. Words {0, 1}
// give 64 + 64 - 63 = 65.
unsigned BitLength(const std::uint64_t* w, int n) noexcept {
  for (int i = n - 1; i >= 0; --i) {
    if (w[i] != 0) return static_cast<unsigned>(64 * i + 64 - __builtin_clzll(w[i]));
  }
  return 0;
}

bool LoadWords(PMPInteger X, std::uint64_t* w, int n) noexcept {
  for (int i = 0; i < n; ++i) w[i] = 0;
  const std::uint32_t limbs = mp_internal::Significant(X);
  if (limbs > static_cast<std::uint32_t>(2 * n)) return false;
  for (std::uint32_t i = 0; i < limbs; ++i) {
    w[i / 2] |= static_cast<std::uint64_t>(X->Low(i)) << (32 * (i % 2));
  }
  return true;
}

// Montgomery reduction needs an odd M, invertible modulo 2^64. Asking for three bits makes 5 the
// smallest modulus, so the small constants 1, 2 and 3 are already reduced.
bool TECField::Supports(PMPInteger Modulus) {
  if (Modulus == nullptr || Modulus->Sign <= 0) return false;
  std::uint64_t w[kMaxFieldWords];
  if (!LoadWords(Modulus, w, kMaxFieldWords)) return false;
  return (w[0] & 1) != 0 && BitLength(w, kMaxFieldWords) > 2;
}

TECField::TECField(PMPInteger Modulus) {
  HALVEX_ASSERT(kUnitArith, Supports(Modulus), "Assertion failure");
  LoadWords(Modulus, FM.w, kMaxFieldWords);
  FBits = BitLength(FM.w, kMaxFieldWords);
  FWords = static_cast<int>((FBits + 63) / 64);
  // The function pointers must be set before the constants below, which are computed through Add
  // and Mul.
  switch (FWords) {
#define HALVEX_FIELD_CASE(n) \
  case n:                    \
    FMul = &MontMul<n>;      \
    FSqr = &MontSqr<n>;      \
    FAdd = &ModAdd<n>;       \
    FSub = &ModSub<n>;       \
    break;
    HALVEX_FIELD_CASE(1)
    HALVEX_FIELD_CASE(2)
    HALVEX_FIELD_CASE(3)
    HALVEX_FIELD_CASE(4)
    HALVEX_FIELD_CASE(5)
    HALVEX_FIELD_CASE(6)
    HALVEX_FIELD_CASE(7)
    HALVEX_FIELD_CASE(8)
    default: HALVEX_FIELD_CASE(9)
#undef HALVEX_FIELD_CASE
  }
  FIsP256 = FWords == 4 && CompareWords(FM.w, kP256Prime, 4) == 0;
  FIsP256Order = FWords == 4 && CompareWords(FM.w, kP256Order, 4) == 0;
  // A replacement must give the same products as MontMul<4>, with R = 2^256, because the constants
  // and other methods do not depend on which one was chosen.
  if (FIsP256) {
    FMul = &Mul4<TP256Ops>;
    FSqr = &Sqr4<TP256Ops>;
  }
#if defined(__x86_64__)
  if (FWords == 4 && x86::MulxAdxUsable()) {
    FMul = FIsP256 ? &Mul4<TP256MulxOps> : FIsP256Order ? &Mul4<TP256OrderMulxOps> : &MontMul4Mulx;
    FSqr = FIsP256 ? &Sqr4<TP256MulxOps> : FIsP256Order ? &Sqr4<TP256OrderMulxOps> : &MontSqr4Mulx;
  }
#endif
  // -M^-1 mod 2^64 by Newton's iteration (each step doubles the bits).
  std::uint64_t x = FM.w[0];
  // An odd number squared is 1 mod 8, so the start value is right in 3 bits. The steps give 6, 12,
  // 24, 48 and 96 bits; the sixth leaves a complete result unchanged.
  for (int i = 0; i < 6; ++i) x *= 2 - FM.w[0] * x;
  FMInv = ~x + 1;
  // R mod M and R^2 mod M by doubling from 1.
  TFe v;
  v.w[0] = 1;
  // With four words, i = 255 completes 256 doublings and leaves R = 2^256 mod M, and i = 511
  // leaves R^2 mod M.
  for (int i = 0; i < 2 * 64 * FWords; ++i) {
    Add(v, v, v);
    if (i == 64 * FWords - 1) FOne = v;
  }
  FR2 = v;
  // A Montgomery product divides by R, so R^2 times R^2 gives R^3, the factor Inv needs.
  Mul(FR3, FR2, FR2);
  if (FWords <= 4) FDivsteps.emplace(FM.w);
}

void TECField::Neg(TFe& r, const TFe& a) const noexcept {
  std::uint64_t any = 0;
  for (int i = 0; i < FWords; ++i) any |= a.w[i];
  // Without the mask, a = 0 would give M itself, a second form of zero that IsZero would not
  // recognise.
  const std::uint64_t keep = mp_ct::NonZeroMask(any);  // M - a, or 0 for a = 0
  TFe t;
  SubWords(t.w, FM.w, a.w, FWords);
  for (int i = 0; i < FWords; ++i) r.w[i] = t.w[i] & keep;
  for (int i = FWords; i < kMaxFieldWords; ++i) r.w[i] = 0;
}

// Needs a below 2M. With M = 19, 22 gives 3 without a borrow, while 7 borrows and is kept as it
// is.
void TECField::ReduceOnce(TFe& r, const TFe& a) const noexcept {
  TFe t;
  const std::uint64_t borrow = SubWords(t.w, a.w, FM.w, FWords);
  const std::uint64_t keep = 0 - mp_ct::Hide(borrow);  // a < modulus: keep a
  for (int i = 0; i < FWords; ++i) r.w[i] = (a.w[i] & keep) | (t.w[i] & ~keep);
  for (int i = FWords; i < kMaxFieldWords; ++i) r.w[i] = 0;
}

void TECField::Half(TFe& r, const TFe& a) const noexcept {
  TFe t = a;
  std::uint64_t top = 0;
  // Adding the odd M makes an odd a even without changing its residue. The sum can be one bit
  // longer than FWords words, so the carry is shifted in at the top. For M = 23, 7 becomes 30 / 2
  // = 15.
  if (t.w[0] & 1) top = AddWords(t.w, t.w, FM.w, FWords);
  for (int i = 0; i < FWords; ++i) {
    const std::uint64_t next = i + 1 < FWords ? t.w[i + 1] : top;
    r.w[i] = (t.w[i] >> 1) | (next << 63);
  }
}

bool TECField::IsZero(const TFe& a) const noexcept {
  std::uint64_t acc = 0;
  for (int i = 0; i < FWords; ++i) acc |= a.w[i];
  return acc == 0;
}

bool TECField::Equal(const TFe& a, const TFe& b) const noexcept {
  return CompareWords(a.w, b.w, FWords) == 0;
}

int TECField::Compare(const TFe& a, const TFe& b) const noexcept {
  return CompareWords(a.w, b.w, FWords);
}

void TECField::FromMont(TFe& r, const TFe& m) const {
  TFe one;
  one.w[0] = 1;
  Mul(r, m, one);
}

void TECField::Pow(TFe& r, const TFe& a, const std::uint64_t* e, int ExpWords) const {
  // Sliding windows of up to five bits over the exponent, most significant
  // first, with the odd powers a, a^3, ..., a^31: the exponent is public,
  // and the sequence of products is the same for every a.
  const auto bit = [e](int i) { return static_cast<int>(e[i / 64] >> (i % 64)) & 1; };
  int high = 64 * ExpWords - 1;
  while (high >= 0 && bit(high) == 0) --high;
  if (high < 0) {
    r = FOne;
    return;
  }
  TFe table[16], a2, acc;
  Sqr(a2, a);
  table[0] = a;
  // table[i] is a^(2i + 1), so an odd window value v is found at v >> 1.
  for (int i = 1; i < 16; ++i) Mul(table[i], table[i - 1], a2);
  bool started = false;
  for (int i = high; i >= 0;) {
    if (bit(i) == 0) {
      Sqr(acc, acc);
      --i;
      continue;
    }
    // The window starts at the set bit i and is shortened until it ends in a set bit, so its value
    // is odd. For the exponent 88 = 1011000b, i = 6 and j moves from 2 to 3; the value 11 loads
    // a^11, and the three zero bits left square it up to a^88.
    int j = i - 4 < 0 ? 0 : i - 4;
    while (bit(j) == 0) ++j;
    int value = 0;
    for (int b = i; b >= j; --b) value = 2 * value + bit(b);
    if (started) {
      for (int s = 0; s < i - j + 1; ++s) Sqr(acc, acc);
      Mul(acc, acc, table[value >> 1]);
    } else {
      acc = table[value >> 1];
      started = true;
    }
    i = j - 1;
  }
  r = acc;
  WipeMemory(table, sizeof(table));
  WipeMemory(&a2, sizeof(a2));
  WipeMemory(&acc, sizeof(acc));
}

void TECField::Inv(TFe& r, const TFe& a) const {
  if (FDivsteps) {
    // (a R)^-1 by divsteps, times R^3 / R: a^-1 R.
    TFe x{};
    FDivsteps->Invert(x.w, a.w);
    Mul(r, x, FR3);
    mp_internal::ZeroSecret(&x, sizeof(x));
    return;
  }
  // Fermat's little theorem: a^(M - 2) is the inverse when M is prime, which this path relies on.
  // Zero gives zero.
  TFe e = FM;
  TFe two;
  two.w[0] = 2;
  SubWords(e.w, e.w, two.w, FWords);
  Pow(r, a, e.w, FWords);
}

bool TECField::Sqrt(TFe& r, const TFe& a) const {
  if (IsZero(a)) {
    r = TFe{};
    return true;
  }
  TFe one;
  one.w[0] = 1;
  // Tonelli-Shanks in general form: M - 1 = q * 2^s with q odd.
  TFe q;
  SubWords(q.w, FM.w, one.w, FWords);
  int s = 0;
  while ((q.w[0] & 1) == 0) {
    for (int i = 0; i < FWords; ++i) {
      q.w[i] = (q.w[i] >> 1) | (i + 1 < FWords ? q.w[i + 1] << 63 : 0);
    }
    ++s;
  }
  // A quadratic non-residue z: z^((M-1)/2) = -1.
  TFe half;
  SubWords(half.w, FM.w, one.w, FWords);
  for (int i = 0; i < FWords; ++i) {
    half.w[i] = (half.w[i] >> 1) | (i + 1 < FWords ? half.w[i + 1] << 63 : 0);
  }
  TFe minus_one;
  Neg(minus_one, FOne);
  TFe z = FOne, t;
  bool found = s == 1;  // M = 3 mod 4 needs no non-residue
  for (int tries = 0; !found && tries < 200; ++tries) {
    Add(z, z, FOne);
    Pow(t, z, half.w, FWords);
    found = Equal(t, minus_one);
  }
  if (!found) return false;  // not a prime modulus
  TFe c;
  Pow(c, z, q.w, FWords);
  Pow(t, a, q.w, FWords);
  // x = a^((q + 1) / 2).
  TFe q1 = q;
  // q is at most (M - 1) / 2, so adding one cannot carry out of the top word.
  AddWords(q1.w, q1.w, one.w, FWords);
  for (int i = 0; i < FWords; ++i) {
    q1.w[i] = (q1.w[i] >> 1) | (i + 1 < FWords ? q1.w[i + 1] << 63 : 0);
  }
  TFe x;
  Pow(x, a, q1.w, FWords);
  // x^2 = a t holds throughout, so x is a root once t = 1, and c has order 2^m. For M = 13, a = 10
  // and z = 2, the start is c = 8, t = 12, x = 9; one pass gives t = 1 and x = 72 mod 13 = 7, and
  // 7^2 = 49 is 10 mod 13.
  int m = s;
  while (!Equal(t, FOne)) {
    int i = 0;
    TFe t2 = t;
    while (!Equal(t2, FOne)) {
      Sqr(t2, t2);
      // For a square the order of t divides 2^(m-1), so 1 is reached before m squarings.
      if (++i == m) return false;  // a is not a square
    }
    TFe b = c;
    for (int j = 0; j < m - i - 1; ++j) Sqr(b, b);
    m = i;
    Sqr(c, b);
    Mul(t, t, c);
    Mul(x, x, b);
  }
  // Squaring the result confirms the root even if M is not prime; r is written after that.
  Sqr(t, x);
  if (!Equal(t, a)) return false;
  r = x;
  return true;
}

// Gives lo + hi 2^(64 FWords) in Montgomery form. The halves may be M or more: a Montgomery
// product of a value below R with FR2 is below 2M before its final subtraction.
void TECField::Wide(TFe& r, const TFe& lo, const TFe& hi) const {
  TFe a, b;
  Mul(a, lo, FR2);  // lo * R
  Mul(b, hi, FR2);  // hi * R
  Mul(b, b, FR2);   // hi * R^2 = Montgomery form of hi * 2^(64N)
  Add(r, a, b);
}

// Null and zero load as 0. When X is M or more the result is false but r holds the unreduced
// words, so r must not be used then.
bool TECField::Load(TFe& r, PMPInteger X) const {
  r = TFe{};
  if (X == nullptr || mp_internal::Significant(X) == 0) return true;
  if (X->Sign < 0) return false;
  if (!LoadWords(X, r.w, FWords)) return false;
  return CompareWords(r.w, FM.w, FWords) < 0;
}

void TECField::LoadReduced(TFe& r, PMPInteger X) const {
  // Every allocated limb, leading zeros included: the work must not tell
  // how long a secret value is.
  const std::uint32_t limbs = X == nullptr ? 0 : X->Size;
  std::string bytes(std::size_t{limbs} * 4, '\0');
  for (std::uint32_t i = 0; i < limbs; ++i) {
    const std::uint32_t v = X->Low(i);
    for (int k = 0; k < 4; ++k) {
      bytes[bytes.size() - 1 - (4 * i + k)] = static_cast<char>(v >> (8 * k));
    }
  }
  LoadBytesReduced(r, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  WipeString(bytes);
  // The magnitude is already reduced here: X = -3 with M = 23 gives 20.
  if (X != nullptr && X->Sign < 0) Neg(r, r);
}

void TECField::LoadBytesReduced(TFe& r, const std::uint8_t* data, std::size_t length) const {
  // Split into 2N-word chunks from the top: acc = acc * 2^(128N) + chunk.
  const std::size_t chunk = std::size_t{16} * FWords;
  TFe acc{};  // Montgomery form
  // The short chunk comes first, so the later ones are full and a single shift factor fits them.
  // With four words a chunk is 64 bytes, and 100 bytes split into 36 and 64.
  std::size_t first = length % chunk == 0 ? chunk : length % chunk;
  std::size_t pos = 0;
  // Montgomery form of 2^(128N): the square of that of 2^(64N).
  TFe shift;
  {
    TFe zero{}, one{};
    one.w[0] = 1;
    Wide(shift, zero, one);
    Mul(shift, shift, shift);
  }
  while (pos < length) {
    const std::size_t take = pos == 0 ? first : chunk;
    TFe lo{}, hi{};
    for (std::size_t i = 0; i < take; ++i) {
      // In a 36-byte chunk of a four-word field, byte 0 has bit position 280 and so lands in
      // hi.w[0] at bit 24.
      const std::size_t bit = (take - 1 - i) * 8;
      const std::uint64_t v = data[pos + i];
      if (bit < 64u * FWords)
        lo.w[bit / 64] |= v << (bit % 64);
      else
        hi.w[(bit - 64 * FWords) / 64] |= v << ((bit - 64 * FWords) % 64);
    }
    // hi, lo may exceed the modulus only below R: Wide accepts that.
    TFe part;
    Wide(part, lo, hi);
    if (pos != 0) Mul(acc, acc, shift);
    Add(acc, acc, part);
    pos += take;
  }
  FromMont(r, acc);
}

void TECField::Store(const TFe& r, PMPInteger& X) const {
  std::uint32_t limbs[2 * kMaxFieldWords];
  for (int i = 0; i < 2 * kMaxFieldWords; ++i) {
    limbs[i] = static_cast<std::uint32_t>(r.w[i / 2] >> (32 * (i % 2)));
  }
  // r must be a plain residue. The last argument is the limb count of the modulus: 17 for 521
  // bits, although the nine words hold 18 limbs.
  mp_internal::StoreMagnitude(X, limbs, static_cast<std::size_t>(2 * FWords), 1, (FBits + 31) / 32);
  WipeMemory(limbs, sizeof(limbs));
}

std::string TECField::ToBytes(const TFe& plain) const {
  // The width is fixed and the order big-endian, so small values get leading zero bytes.
  std::string out(Bytes(), '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[out.size() - 1 - i] = static_cast<char>(plain.w[i / 8] >> (8 * (i % 8)));
  }
  return out;
}

bool TECField::FromBytes(TFe& r, const std::uint8_t* data) const {
  // data must hold Bytes() bytes. On false, r contains a number not below M.
  r = TFe{};
  const std::size_t n = Bytes();
  for (std::size_t i = 0; i < n; ++i) {
    r.w[i / 8] |= static_cast<std::uint64_t>(data[n - 1 - i]) << (8 * (i % 8));
  }
  return CompareWords(r.w, FM.w, FWords) < 0;
}

}  // namespace halvex::ec_detail
