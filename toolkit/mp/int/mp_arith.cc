// Signed addition, subtraction, multiplication, shifts and comparison.
// Operands are read into little-endian working arrays before the result is
// written, so every aliasing of operands and result is safe.
#include "toolkit/mp/int/mp_arith.h"

#include <algorithm>

#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/internal/mp_multiply.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex {

using mp_internal::LoadMagnitude;
using mp_internal::Significant;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;
namespace k = mp_kernels;

namespace {

// The magnitude decides first, so a zero that still carries a Sign of +1 or -1 counts as 0, and
// none counts as zero too.
int SignOf(PMPInteger X) {
  if (X == nullptr || Significant(X) == 0) return 0;
  return X->Sign < 0 ? -1 : 1;
}

std::uint32_t SizeOf(PMPInteger X) { return X == nullptr ? 1 : X->Size; }

// R = A + YSign * |B|, where YSign is B's sign, possibly flipped.
void AddSigned(PMPInteger A, PMPInteger B, bool NegateB, PMPInteger& R) {
  // Signs and sizes are taken before anything is stored, because R may be the same integer as A or
  // B.
  const int sa = SignOf(A);
  const int sb = NegateB ? -SignOf(B) : SignOf(B);
  // Both arrays get one limb beyond the larger operand, so the kernels can run over one common
  // length and a carry has room: 0xFFFFFFFF + 1 needs a second limb.
  const std::uint32_t size = std::max(SizeOf(A), SizeOf(B));
  TLimbs a, b;
  const std::uint32_t na = LoadMagnitude(A, a, size + 1);
  const std::uint32_t nb = LoadMagnitude(B, b, size + 1);
  (void)na;
  (void)nb;
  if (sb == 0) {
    StoreMagnitude(R, a.data(), a.size(), sa, SizeOf(A));
    return;
  }
  if (sa == 0) {
    StoreMagnitude(R, b.data(), b.size(), sb, size);
    return;
  }
  const std::size_t n = size + 1;
  if (sa == sb) {
    k::AddN(a.data(), a.data(), b.data(), n);
    StoreMagnitude(R, a.data(), n, sa, size);
    return;
  }
  // With opposite signs the smaller magnitude is taken from the larger, so no borrow leaves the
  // top limb, and the larger one gives the sign: 3 + (-5) compares below, computes 5 - 3 and
  // stores -2.
  const int cmp = k::CmpN(a.data(), b.data(), n);
  if (cmp == 0) {
    StoreMagnitude(R, a.data(), 0, 0, size);
  } else if (cmp > 0) {
    k::SubN(a.data(), a.data(), b.data(), n);
    StoreMagnitude(R, a.data(), n, sa, size);
  } else {
    k::SubN(b.data(), b.data(), a.data(), n);
    StoreMagnitude(R, b.data(), n, sb, size);
  }
}

// X = X + Sign * w.
void AddSignedWord(PMPInteger& X, std::uint32_t w, int Sign) {
  // X is left untouched here, so none stays none.
  if (w == 0) return;
  const int sx = SignOf(X);
  TLimbs x;
  LoadMagnitude(X, x, SizeOf(X) + 1);
  const std::size_t n = x.size();
  int sign;
  if (sx == 0 || sx == Sign) {
    k::AddWordN(x.data(), n, w);
    sign = Sign;
  } else if (Significant(X) > 1 || x[0] > w) {
    k::SubWordN(x.data(), n, w);
    sign = sx;
  } else {
    // |X| <= w: the result is Sign * (w - |X|); it must not borrow past
    // the top limb.
    x[0] = w - x[0];
    // For 1 - 2, x[0] becomes 2 - 1 = 1 and the sign turns to that of the word, giving -1.
    sign = Sign;
  }
  StoreMagnitude(X, x.data(), n, sign, SizeOf(X));
}

}  // namespace

void MPAdd(PMPInteger& X, PMPInteger Y) { AddSigned(X, Y, false, X); }
void MPAdd2(PMPInteger A, PMPInteger B, PMPInteger& R) { AddSigned(A, B, false, R); }
void MPSub(PMPInteger& X, PMPInteger Y) { AddSigned(X, Y, true, X); }
void MPSub2(PMPInteger A, PMPInteger B, PMPInteger& R) { AddSigned(A, B, true, R); }

void MPDec(PMPInteger& X) { AddSignedWord(X, 1, -1); }
void MPDec2(PMPInteger A, PMPInteger& R) {
  MPAssign(A, R);
  MPDec(R);
}

void MPAddWord(PMPInteger& X, std::uint32_t w) { AddSignedWord(X, w, +1); }
void MPSubWord(PMPInteger& X, std::uint32_t w) { AddSignedWord(X, w, -1); }

void MPMul2(PMPInteger A, PMPInteger B, PMPInteger& R) {
  const int sign = SignOf(A) * SignOf(B);
  if (sign == 0) {
    StoreMagnitude(R, nullptr, 0, 0, 1);
    return;
  }
  // A product never needs more limbs than its operands have together.
  mp_multiply::MultiplyIntegers(A, B, sign, SizeOf(A) + SizeOf(B), R);
}

void MPMul(PMPInteger& X, PMPInteger Y) { MPMul2(X, Y, X); }

void MPMulInt2(PMPInteger A, std::int32_t n, PMPInteger& R) {
  const int sign = SignOf(A) * (n < 0 ? -1 : (n > 0 ? 1 : 0));
  // Widened before negating, since -2147483648 has no positive 32-bit counterpart; its magnitude
  // 2147483648 still fits the unsigned word.
  const std::int64_t wide = n;
  const auto w = static_cast<std::uint32_t>(wide < 0 ? -wide : wide);
  TLimbs a;
  // The spare limb takes the high word of the top product.
  LoadMagnitude(A, a, SizeOf(A) + 1);
  k::MulWordN(a.data(), a.data(), a.size(), w);
  StoreMagnitude(R, a.data(), a.size(), sign, SizeOf(A));
}

void MPMulInt(PMPInteger& X, std::int32_t n) { MPMulInt2(X, n, X); }

void MPShl2(PMPInteger A, std::uint32_t Bits, PMPInteger& R) {
  TLimbs a;
  const std::uint32_t na = LoadMagnitude(A, a);
  const std::uint32_t limbs = Bits / 32, bits = Bits % 32;
  TLimbs r(std::size_t{na} + limbs + 1);
  for (std::uint32_t i = 0; i < na; ++i) {
    // Each limb is split over two result limbs: the upper part is assigned one place higher, and
    // the next round ORs its lower part into it. Whole-limb shifts are handled apart because
    // shifting a 32-bit word by 32 is undefined. With Bits = 36, a[0] = 0xF0000001 gives r[1] =
    // 0x10 and r[2] = 0xF.
    r[i + limbs] |= bits == 0 ? a[i] : a[i] << bits;
    if (bits != 0) r[i + limbs + 1] = a[i] >> (32 - bits);
  }
  StoreMagnitude(R, r.data(), r.size(), SignOf(A), SizeOf(A));
}

void MPShl(PMPInteger& X, std::uint32_t Bits) { MPShl2(X, Bits, X); }

void MPShr(PMPInteger& X, std::uint32_t Bits) {
  TLimbs a;
  const std::uint32_t na = LoadMagnitude(X, a);
  const std::uint32_t limbs = Bits / 32, bits = Bits % 32;
  TLimbs r(std::max<std::uint32_t>(na, 1));
  // Starting at the first surviving limb leaves r all zero when the shift passes the top. Only the
  // magnitude moves, so negative values round towards zero: -5 shifted by 1 gives -2.
  for (std::uint32_t i = limbs; i < na; ++i) {
    std::uint32_t v = bits == 0 ? a[i] : a[i] >> bits;
    if (bits != 0 && i + 1 < na) v |= a[i + 1] << (32 - bits);
    r[i - limbs] = v;
  }
  StoreMagnitude(X, r.data(), r.size(), SignOf(X), SizeOf(X));
}

std::uint32_t MPSignificantLimbs(PMPInteger X) { return Significant(X); }

bool MPIsZero(PMPInteger X) { return Significant(X) == 0; }

bool MPBit(PMPInteger X, std::uint32_t Index) {
  // Bits past the stored limbs read as 0, so callers may probe any index.
  if (X == nullptr || Index / 32 >= X->Size) return false;
  return (X->Low(Index / 32) >> (Index % 32)) & 1;
}

std::uint32_t MPMSB(PMPInteger X) {
  const std::uint32_t n = Significant(X);
  // Zero must leave here because __builtin_clz is undefined for 0; below, the top significant limb
  // is non-zero. For 256, one limb with 23 leading zeros gives 9.
  if (n == 0) {
    if (X != nullptr) X->Sign = 0;
    return 0;
  }
  return (n - 1) * 32 + static_cast<std::uint32_t>(32 - __builtin_clz(X->Low(n - 1)));
}

int MPCompareAbs(PMPInteger X, PMPInteger Y, std::uint32_t LimbShift) {
  const std::uint32_t nx = Significant(X), ny = Significant(Y);
  if (nx == 0 && X != nullptr) X->Sign = 0;
  if (ny == 0 && Y != nullptr) Y->Sign = 0;
  // A zero Y stays zero however far it is shifted, so it must be settled before LimbShift is added
  // to its length.
  if (ny == 0) return nx == 0 ? 0 : 1;
  // Summed in 64 bits so that a large LimbShift cannot wrap.
  const std::uint64_t nys = std::uint64_t{ny} + LimbShift;
  if (nx != nys) return nx < nys ? -1 : 1;
  for (std::uint32_t i = nx; i-- > 0;) {
    const std::uint32_t xi = X->Low(i);
    // Limbs below LimbShift are the zeros the shift would bring in, so no shifted copy of Y is
    // built.
    const std::uint32_t yi = i >= LimbShift ? Y->Low(i - LimbShift) : 0;
    if (xi != yi) return xi < yi ? -1 : 1;
  }
  return 0;
}

int MPCompare(PMPInteger X, PMPInteger Y, std::uint32_t LimbShift) {
  const int cmp = MPCompareAbs(X, Y, LimbShift);
  const int sx = SignOf(X), sy = SignOf(Y);
  if (sx != sy) return sx < sy ? -1 : 1;
  // Two negatives reverse the order of their magnitudes: -5 against -3 has cmp = 1 and returns -1.
  return sx >= 0 ? cmp : -cmp;
}

}  // namespace halvex
