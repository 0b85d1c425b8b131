// Division with remainder and modular reduction of PMPInteger values.
#include <algorithm>

#include "toolkit/mp/int/internal/mp_limb_divisor.h"
#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/internal/mp_multiply.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"

namespace halvex {

using mp_internal::kUnit;
using mp_internal::LoadMagnitude;
using mp_internal::Significant;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;

namespace {

int SignOf(PMPInteger X) {
  if (X == nullptr || Significant(X) == 0) return 0;
  return X->Sign < 0 ? -1 : 1;
}

}  // namespace

std::uint32_t MPDivWord(PMPInteger X, std::uint32_t d, PMPInteger& Q) {
  HALVEX_ASSERT(kUnit, d != 0, "Assertion failure");
  const int sign = SignOf(X);
  TLimbs x;
  const std::uint32_t n = LoadMagnitude(X, x);
  std::uint64_t rem = 0;
  for (std::uint32_t i = n; i-- > 0;) {
    const std::uint64_t cur = (rem << 32) | x[i];
    x[i] = static_cast<std::uint32_t>(cur / d);
    rem = cur % d;
  }
  StoreMagnitude(Q, x.data(), x.size(), sign, X == nullptr ? 1 : X->Size);
  return static_cast<std::uint32_t>(rem);
}

std::uint32_t MPModWord(PMPInteger X, std::uint32_t d) {
  HALVEX_ASSERT(kUnit, d != 0, "Assertion failure");
  std::uint64_t rem = 0;
  for (std::uint32_t i = Significant(X); i-- > 0;) rem = ((rem << 32) | X->Low(i)) % d;
  return static_cast<std::uint32_t>(rem);
}

void LargeDiv(PMPInteger& X, PMPInteger Y, PMPInteger& Q, bool Trim) {
  const std::uint32_t ny = Significant(Y);
  if (ny == 0) throw Exception("Division by zero in LargeDiv.");
  const int sx = SignOf(X), sy = SignOf(Y);
  const std::uint32_t xSize = X == nullptr ? 1 : X->Size;
  TLimbs x, y;
  const std::uint32_t nx = LoadMagnitude(X, x);
  LoadMagnitude(Y, y);
  // Truncated quotient and remainder of the magnitudes.
  TLimbs q(std::max<std::size_t>(nx >= ny ? nx - ny + 1 : 1, 1));
  TLimbs r(std::max<std::size_t>(ny, 1));
  if (nx == 0) {
    // 0 / y = 0 remainder 0
  } else {
    mp_divide::TDivisor divisor(y.data(), ny);
    divisor.DivRem(x.data(), nx, q.data(), r.data());
  }
  int qSign = sx == 0 ? 0 : sx * sy;
  int rSign = sx;
  bool rNonZero = false;
  for (std::size_t i = 0; i < r.size(); ++i) rNonZero |= r[i] != 0;
  if (rNonZero && rSign < 0) {
    // Floor: a negative non-zero remainder gets Y added and the quotient
    // moves down by one, so x = q y + r holds in every case. With Y > 0
    // the remainder becomes |Y| - |r| > 0; with Y < 0 it becomes
    // -(|r| + |Y|).
    if (sy > 0) {
      mp_kernels::SubN(r.data(), y.data(), r.data(), r.size());
      rSign = +1;
    } else {
      TLimbs wider(r.size() + 1);
      for (std::size_t i = 0; i < r.size(); ++i) wider[i] = r[i];
      mp_kernels::AddN(wider.data(), wider.data(), y.data(), r.size());
      wider[r.size()] = 0;
      r = std::move(wider);
      // (|r| + |Y|) cannot carry past the top of |Y| + 1 limbs.
    }
    // q - 1: the magnitude grows by one for a negative or zero quotient
    // and shrinks by one for a positive one.
    bool qNonZero = false;
    for (std::size_t i = 0; i < q.size(); ++i) qNonZero |= q[i] != 0;
    if (qSign > 0 && qNonZero) {
      mp_kernels::SubWordN(q.data(), q.size(), std::uint32_t{1});
    } else {
      TLimbs wider(q.size() + 1);
      for (std::size_t i = 0; i < q.size(); ++i) wider[i] = q[i];
      mp_kernels::AddWordN(wider.data(), wider.size(), std::uint32_t{1});
      q = std::move(wider);
      qSign = -1;
    }
  }
  MPInt quotient, remainder;
  StoreMagnitude(quotient.ref(), q.data(), q.size(), qSign,
                 Trim ? 1 : static_cast<std::uint32_t>(q.size()));
  StoreMagnitude(remainder.ref(), r.data(), r.size(), rSign, Trim ? 1 : xSize);
  MPDealloc(Q);
  Q = quotient.release();
  MPDealloc(X);
  X = remainder.release();
}

void MPMod(PMPInteger& X, PMPInteger M) {
  MPInt q;
  LargeDiv(X, M, q.ref(), true);
}

void MPMod2(PMPInteger A, PMPInteger M, PMPInteger& R) {
  MPInt r(MPCopy(A));
  if (!r) r.reset(IntToMPInt(0));
  MPMod(r, M);
  MPDealloc(R);
  R = r.release();
}

void MPMulMod2(PMPInteger A, PMPInteger B, PMPInteger M, PMPInteger& R) {
  MPInt p;
  MPMul2(A, B, p.ref());
  MPMod(p, M);
  MPDealloc(R);
  R = p.release();
}

void MPMulMod(PMPInteger& X, PMPInteger Y, PMPInteger M) { MPMulMod2(X, Y, M, X); }

}  // namespace halvex
