// Inverses, Jacobi symbol, Lucas sequences and square roots modulo a prime.
#include "toolkit/mp/mp_number_theory.h"

#include <utility>

#include "toolkit/mp/mp_arith.h"
#include "toolkit/mp/mp_expmod.h"
#include "toolkit/mp/mp_internal.h"
#include "toolkit/mp/mp_limb_kernels.h"
#include "toolkit/util/exception.h"

namespace halvex {

using mp_internal::kUnit;
using mp_internal::LoadMagnitude;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;
namespace k = mp_kernels;

namespace {

void SetZero(PMPInteger& X) {
  // A null X stays null, so a caller of MPInvMod with no inverse may get null back instead of a
  // zero integer.
  if (X == nullptr) return;
  StoreMagnitude(X, nullptr, 0, 0, X->Size);
}

void SetWord(PMPInteger& X, std::uint32_t w) {
  StoreMagnitude(X, &w, 1, +1, 1);
}

bool IsOne(PMPInteger X) { return MPMSB(X) == 1 && X->Sign > 0; }

// x = x / 2 mod m for x in [0, m), m odd; n + 1 limbs of room.
void HalveMod(std::uint32_t* x, const std::uint32_t* m, std::size_t n) {
  // Adding the odd m makes an odd x even without changing its residue; with m = 7, x = 3 becomes
  // (3 + 7) / 2 = 5. The sum can outgrow n limbs, so its carry is kept in x[n] and shifted back in
  // below.
  if (x[0] & 1) x[n] = k::AddN(x, x, m, n);
  for (std::size_t i = 0; i < n; ++i) x[i] = (x[i] >> 1) | (x[i + 1] << 31);
  // The next call reads x[n] even when it adds nothing, so the used carry must not remain.
  x[n] = 0;
}

// x = x - y mod m for x, y in [0, m).
void SubMod(std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* m, std::size_t n) {
  // A borrow means the difference wrapped below zero; adding m wraps it back into [0, m), and the
  // carry out is dropped on purpose.
  if (k::SubN(x, x, y, n) != 0) k::AddN(x, x, m, n);
}

bool IsZeroN(const std::uint32_t* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != 0) return false;
  return true;
}

bool IsOneN(const std::uint32_t* x, std::size_t n) {
  if (x[0] != 1) return false;
  for (std::size_t i = 1; i < n; ++i)
    if (x[i] != 0) return false;
  return true;
}

void ShiftRight1(std::uint32_t* x, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; ++i) x[i] = (x[i] >> 1) | (x[i + 1] << 31);
  x[n - 1] >>= 1;
}

}  // namespace

// Extended Euclid that keeps x0 * X = a and x1 * X = b (mod M) through every step. When b reaches
// zero, a is the gcd, and only a gcd of 1 gives an inverse. M may be even here, unlike in
// MPBinaryInvMod.
void MPInvMod(PMPInteger X, PMPInteger M, PMPInteger& R) {
  MPInt a, b(MPCopy(M)), q, t;
  MPMod2(X, M, a.ref());
  MPInt x0(IntToMPInt(1)), x1(IntToMPInt(0));
  while (!MPIsZero(b)) {
    // (a, b) = (b, a mod b); (x0, x1) = (x1, x0 - q x1)
    LargeDiv(a, b, q.ref(), true);
    std::swap(a.ref(), b.ref());
    MPMul2(q, x1, t.ref());
    MPSub(x0, t);
    std::swap(x0.ref(), x1.ref());
  }
  if (!IsOne(a)) {
    SetZero(R);
    return;
  }
  // The coefficient can be negative: X = 3, M = 7 ends with x0 = -2, which is congruent to the
  // inverse 5.
  MPMod(x0, M);
  MPDealloc(R);
  R = x0.release();
}

// Binary inverse for odd positive M, using only shifts and subtractions. For X = 3, M = 7, v goes
// 7, 4, 2, 1 while x2 goes 0, 6, 3, 5, and 3 * 5 = 15 = 1 (mod 7). With no inverse R becomes an
// allocated zero; a zero X fails the assertion instead.
void MPBinaryInvMod(PMPInteger X, PMPInteger M, PMPInteger& R) {
  MPInt x(MPCopy(X));
  // M is added just once, so a negative X must be greater than -M to pass the assertion that
  // follows.
  if (x && x->Sign < 0) MPAdd(x, M);
  HALVEX_ASSERT(kUnit, x && !MPIsZero(x) && x->Sign > 0, "Assertion failure");
  HALVEX_ASSERT(kUnit, MPBit(M, 0) && M->Sign > 0, "Assertion failure");
  if (MPCompareAbs(x, M) >= 0) MPMod(x, M);
  TLimbs m;
  const std::uint32_t n = LoadMagnitude(M, m, 1);
  // The spare limb in x1 and x2 takes the carry of HalveMod.
  TLimbs u, v(n + 1), x1(n + 1), x2(n + 1);
  LoadMagnitude(x, u, n + 1);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = m[i];
  x1[0] = 1;
  // u x2 - ... invariants: x1 * X = u and x2 * X = v (mod M).
  bool ok = !IsZeroN(u.data(), n);
  while (ok && !IsOneN(u.data(), n) && !IsOneN(v.data(), n)) {
    while ((u[0] & 1) == 0) {
      ShiftRight1(u.data(), n);
      HalveMod(x1.data(), m.data(), n);
    }
    while ((v[0] & 1) == 0) {
      ShiftRight1(v.data(), n);
      HalveMod(x2.data(), m.data(), n);
    }
    if (k::CmpN(u.data(), v.data(), n) >= 0) {
      k::SubN(u.data(), u.data(), v.data(), n);
      SubMod(x1.data(), x2.data(), m.data(), n);
    } else {
      k::SubN(v.data(), v.data(), u.data(), n);
      SubMod(x2.data(), x1.data(), m.data(), n);
    }
    // A common factor drives one side to zero: no inverse exists.
    ok = !IsZeroN(u.data(), n) && !IsZeroN(v.data(), n);
  }
  if (!ok) {
    MPDealloc(R);
    R = IntToMPInt(0);
    return;
  }
  // The loop stops as soon as either side is 1, and the coefficient paired with that side is the
  // inverse.
  const std::uint32_t* result = IsOneN(u.data(), n) ? x1.data() : x2.data();
  StoreMagnitude(R, result, n, +1, 1);
}

// Replaces X by X / Y mod M, under the preconditions of MPBinaryInvMod. If Y shares a factor with
// M the inverse comes back as 0, so X becomes 0 and no error is raised.
void MPDivMod(PMPInteger& X, PMPInteger Y, PMPInteger M) {
  MPInt inverse;
  MPBinaryInvMod(Y, M, inverse.ref());
  MPMulMod(X, inverse, M);
}

// Jacobi symbol by repeated reduction and reciprocity, for odd positive N. The result is 0 as soon
// as x vanishes while n is still above 1, which means a common factor.
int MPJacobi(PMPInteger A, PMPInteger N) {
  MPInt x(MPCopy(A)), n(MPCopy(N)), t;
  if (!x) x.reset(IntToMPInt(0));
  int result = 1;
  while (MPMSB(n) > 1) {
    MPMod(x, n);
    MPSub2(n, x, t.ref());
    const std::uint32_t n8 = MPModWord(n, 8);
    // Uses n - x when it is smaller, which costs a factor (-1/n), equal to -1 when n = 3 (mod 4).
    // For A = 5, N = 7, x becomes 2 and the sign flips; 2 then reduces to 1 with no further flip,
    // giving -1.
    if (MPCompare(x, t) > 0) {
      std::swap(x.ref(), t.ref());
      if (n8 % 4 == 3) result = -result;
    }
    if (MPIsZero(x)) return 0;
    std::uint32_t zeros = 0;
    while (!MPBit(x, zeros)) ++zeros;
    if (zeros > 0) MPShr(x, zeros);
    // Each factor 2 taken out contributes (2/n), which is -1 for n = 3 or 5 (mod 8), so only an
    // odd number of them matters.
    if ((zeros & 1) != 0 && (n8 == 3 || n8 == 5)) result = -result;
    if (MPModWord(x, 4) == 3 && n8 % 4 == 3) result = -result;
    // x is odd after the shift, so the new n is odd as the sign rules require.
    std::swap(x.ref(), n.ref());
  }
  return result;
}

// Lucas ladder over the bits of K from the top. With j the bits read so far, v0 = V_j, v1 =
// V_(j+1), q0 = Q^floor(j/2) and q1 = Q^ceil(j/2), all mod N. Qk is therefore Q^floor(K/2), not
// Q^K: P = 3, Q = 2, K = 3 with a large N gives Vk = 9 and Qk = 2.
void MPLucasSequence(PMPInteger N, PMPInteger P, PMPInteger Q, PMPInteger K, PMPInteger& Qk,
                     PMPInteger& Vk) {
  if (MPIsZero(K)) throw Exception("K must be non-zero");
  MPInt v0(IntToMPInt(2)), v1, q0(IntToMPInt(1)), q1(IntToMPInt(1)), t;
  MPMod2(P, N, v1.ref());
  MPMod(v0, N);
  MPMod(q0, N);
  MPMod(q1, N);
  for (std::uint32_t i = MPMSB(K); i-- > 0;) {
    MPMulMod(q0, q1, N);
    MPMulMod2(P, q0, N, t.ref());  // P q0
    if (MPBit(K, i)) {
      MPMulMod2(q0, Q, N, q1.ref());
      // v0 must be updated first here, as it needs the old v1; the other branch updates v1 first
      // for the same reason.
      MPMulMod(v0, v1, N);
      MPSub(v0, t);
      MPMod(v0, N);
      MPMulMod(v1, v1, N);
      MPSub(v1, q1);
      MPSub(v1, q1);
      MPMod(v1, N);
    } else {
      MPAssign(q0, q1.ref());
      MPMulMod(v1, v0, N);
      MPSub(v1, t);
      MPMod(v1, N);
      MPMulMod(v0, v0, N);
      MPSub(v0, q0);
      MPSub(v0, q0);
      MPMod(v0, N);
    }
  }
  MPDealloc(Qk);
  Qk = q0.release();
  MPDealloc(Vk);
  Vk = v0.release();
}

namespace {

// Candidate tries of the P = 1 (mod 8) search. For a prime P each try
// succeeds with probability about 1/2, so this bound only ever stops a
// composite P.
constexpr std::uint32_t kLucasTries = 256;

// True when Z^2 = G (mod P); otherwise Z becomes zero.
bool CheckRoot(PMPInteger& Z, PMPInteger G, PMPInteger P) {
  MPInt square;
  MPMulMod2(Z, Z, P, square.ref());
  if (MPCompare(square, G) == 0) return true;
  SetWord(Z, 0);
  return false;
}

}  // namespace

bool MPSqrtModPrime2(PMPInteger G, PMPInteger P, PMPInteger& Z) {
  if (!MPBit(P, 0)) throw Exception("MPSqrtModPrime2: An even integer cannot be a prime.");
  if (P->Sign < 0) {
    SetWord(Z, 0);
    return false;
  }
  MPInt g, e, t;
  MPMod2(G, P, g.ref());
  if (MPIsZero(g)) {
    SetWord(Z, 0);
    return true;
  }
  const std::uint32_t p8 = MPModWord(P, 8);
  if (p8 % 4 == 3) {
    // Z = G^((P + 1) / 4)
    MPAssign(P, e.ref());
    // With P = 7 and G = 2 the exponent is 8 / 4 = 2 and Z = 4, whose square 16 is 2 (mod 7). A
    // non-residue also yields a value, which CheckRoot rejects.
    MPAddWord(e, 1);
    MPShr(e, 2);
    MPExpMod(g, e, P, Z);
    return CheckRoot(Z, g, P);
  }
  if (p8 == 5) {
    // gamma = (2G)^((P - 5) / 8), i = 2G gamma^2, Z = G gamma (i - 1)
    MPInt g2, gamma, i;
    MPAssign(P, e.ref());
    // P ends in binary 101, so the shift alone gives (P - 5) / 8. For P = 13, G = 3: e = 1, gamma
    // = 6, i = 8, and Z = 3 * 6 * 7 = 9 (mod 13), with 81 = 3.
    MPShr(e, 3);
    MPMulInt2(g, 2, g2.ref());
    MPMod(g2, P);
    MPExpMod(g2, e, P, gamma.ref());
    MPMulMod2(gamma, gamma, P, i.ref());
    MPMulMod(i, g2, P);
    MPSubWord(i, 1);
    MPMulMod2(g, gamma, P, t.ref());
    MPMulMod(t, i, P);
    MPAssign(t, Z);
    return CheckRoot(Z, g, P);
  }
  // P = 1 (mod 8): Lucas sequences. A non-residue has no root.
  if (MPJacobi(g, P) != 1) {
    SetWord(Z, 0);
    return false;
  }
  MPInt k, qk, vk, pminus1, candidate;
  MPAssign(P, k.ref());
  MPAddWord(k, 1);
  MPShr(k, 1);
  MPDec2(P, pminus1.ref());
  for (std::uint32_t tries = 0; tries < kLucasTries; ++tries) {
    MPInt pp(IntToMPInt(static_cast<std::int32_t>(tries + 2)));
    MPLucasSequence(P, pp, g, k, qk.ref(), vk.ref());
    // Z = Vk / 2 mod P
    MPAssign(vk, candidate.ref());
    // P is odd, so adding it makes an odd value even: with P = 17, 5 becomes 22 and halves to 11.
    if (MPBit(candidate, 0)) MPAdd(candidate, P);
    MPShr(candidate, 1);
    MPMod(candidate, P);
    MPMulMod2(candidate, candidate, P, t.ref());
    if (MPCompare(t, g) == 0) {
      MPAssign(candidate, Z);
      return true;
    }
    // Here (P + 1) / 2 is odd, so qk is g^((P - 1) / 4). For a prime P and a residue g its square
    // is 1, so qk must be 1 or P - 1; values other than these and 0 end the search early.
    const bool trivial = MPIsZero(qk) || IsOne(qk) || MPCompare(qk, pminus1) == 0;
    if (!trivial) break;
  }
  SetWord(Z, 0);
  return false;
}

}  // namespace halvex
