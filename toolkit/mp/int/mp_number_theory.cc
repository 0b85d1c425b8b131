// Inverses, Jacobi symbol, Lucas sequences and square roots modulo a prime.
#include "toolkit/mp/int/mp_number_theory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "toolkit/mp/int/internal/mp_limb_divisor.h"
#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"

namespace halvex {

using mp_internal::kUnit;
using mp_internal::LoadMagnitude;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;
namespace k = mp_kernels;

namespace {

void SetZero(PMPInteger& X) {
  if (X == nullptr) return;
  StoreMagnitude(X, nullptr, 0, 0, X->Size);
}

void SetWord(PMPInteger& X, std::uint32_t w) { StoreMagnitude(X, &w, 1, +1, 1); }

bool IsOne(PMPInteger X) { return MPMSB(X) == 1 && X->Sign > 0; }

// x = x / 2^t mod m for x in [0, m), m odd, 1 <= t <= 31, with
// kinv = -m^-1 mod 2^32: adding c m with c = x kinv mod 2^t makes the low t
// bits zero, and (x + c m) / 2^t stays below m. n + 1 limbs of room.
void DivPow2Mod(std::uint32_t* x, const std::uint32_t* m, std::size_t n, unsigned t,
                std::uint32_t kinv) {
  const std::uint32_t c = (x[0] * kinv) & ((1u << t) - 1);
  x[n] = k::AddMulN(x, m, n, c);
  for (std::size_t i = 0; i < n; ++i) x[i] = (x[i] >> t) | (x[i + 1] << (32 - t));
  x[n] = 0;
}

// x = x / 2^t (1 <= t <= 31).
void ShiftRightBits(std::uint32_t* x, std::size_t n, unsigned t) {
  for (std::size_t i = 0; i + 1 < n; ++i) x[i] = (x[i] >> t) | (x[i + 1] << (32 - t));
  x[n - 1] >>= t;
}

// Trailing zero bits of x's low limb, 31 at most (x non-zero overall).
unsigned LowZeros(const std::uint32_t* x) {
  return x[0] == 0 ? 31u : std::min(31u, static_cast<unsigned>(__builtin_ctz(x[0])));
}

// x = x - y mod m for x, y in [0, m).
void SubMod(std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* m, std::size_t n) {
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

}  // namespace

void MPInvMod(PMPInteger X, PMPInteger M, PMPInteger& R) {
  // Extended Euclid on magnitudes: r_{i+1} = r_{i-1} - q r_i and
  // |s_{i+1}| = |s_{i-1}| + q |s_i|, where s_i (the coefficient of X in
  // r_i) has the sign (-1)^(i+1).
  MPInt a;
  MPMod2(X, M, a.ref());
  TLimbs mLimbs;
  const std::uint32_t n = LoadMagnitude(M, mLimbs, 1);
  const std::size_t room = std::size_t{n} + 2;
  TLimbs r0(room), r1(room), s0(room), s1(room), q(room);
  for (std::uint32_t i = 0; i < n; ++i) r0[i] = mLimbs[i];
  LoadMagnitude(a, q, room);
  for (std::size_t i = 0; i < room; ++i) r1[i] = q[i];
  s1[0] = 1;
  std::uint32_t* pr0 = r0.data();
  std::uint32_t* pr1 = r1.data();
  std::uint32_t* ps0 = s0.data();
  std::uint32_t* ps1 = s1.data();
  std::size_t nr0 = n, nr1 = n, ns = 1;  // significant lengths (ns for both s)
  auto trim = [](const std::uint32_t* x, std::size_t len) {
    while (len > 0 && x[len - 1] == 0) --len;
    return len;
  };
  nr1 = trim(pr1, nr1);
  bool odd = true;  // i is odd: s_i is positive
  mp_divide::TKnuthDivisor<std::uint32_t> divisor;
  while (nr1 != 0) {
    // q, r0 = r0 div r1, r0 mod r1
    std::size_t nq;
    if (nr0 < nr1) {
      nq = 0;
    } else if (nr1 == 1) {
      std::uint64_t rem = 0;
      for (std::size_t i = nr0; i-- > 0;) {
        const std::uint64_t cur = (rem << 32) | pr0[i];
        q[i] = static_cast<std::uint32_t>(cur / pr1[0]);
        rem = cur % pr1[0];
        pr0[i] = 0;
      }
      pr0[0] = static_cast<std::uint32_t>(rem);
      nq = nr0;
    } else {
      divisor.Prepare(pr1, nr1);
      divisor.DivRem(pr0, nr0, q.data(), pr0);
      for (std::size_t i = nr1; i < nr0; ++i) pr0[i] = 0;
      nq = nr0 - nr1 + 1;
    }
    nq = trim(q.data(), nq);
    // s0 = s0 + q s1
    for (std::size_t j = 0; j < nq; ++j) {
      const std::uint32_t c = k::AddMulN(ps0 + j, ps1, ns, q[j]);
      k::AddWordN(ps0 + j + ns, room - j - ns, c);
    }
    for (std::size_t j = 0; j < nq; ++j) q[j] = 0;
    ns = std::max(trim(ps0, room), trim(ps1, room));
    std::swap(pr0, pr1);
    nr0 = nr1;
    nr1 = trim(pr1, nr1);
    std::swap(ps0, ps1);
    odd = !odd;
  }
  // r0 is the gcd and s0 its coefficient, of sign + when its index is odd
  // (the index is one below the current one).
  if (!(nr0 == 1 && pr0[0] == 1)) {
    SetZero(R);
    return;
  }
  const bool positive = !odd;
  if (!positive && trim(ps0, room) != 0) k::SubN(ps0, mLimbs.data(), ps0, n);
  StoreMagnitude(R, ps0, n, +1, 1);
}

void MPBinaryInvMod(PMPInteger X, PMPInteger M, PMPInteger& R) {
  MPInt x(MPCopy(X));
  if (x && x->Sign < 0) MPAdd(x, M);
  HALVEX_ASSERT(kUnit, x && !MPIsZero(x) && x->Sign > 0, "Assertion failure");
  HALVEX_ASSERT(kUnit, MPBit(M, 0) && M->Sign > 0, "Assertion failure");
  if (MPCompareAbs(x, M) >= 0) MPMod(x, M);
  TLimbs m;
  const std::uint32_t n = LoadMagnitude(M, m, 1);
  TLimbs u, v(n + 1), x1(n + 1), x2(n + 1);
  LoadMagnitude(x, u, n + 1);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = m[i];
  x1[0] = 1;
  const std::uint32_t kinv = MPWordInverse(m[0]);
  // Invariants: x1 X = u and x2 X = v (mod M).
  bool ok = !IsZeroN(u.data(), n);
  while (ok && !IsOneN(u.data(), n) && !IsOneN(v.data(), n)) {
    while ((u[0] & 1) == 0) {
      const unsigned t = LowZeros(u.data());
      ShiftRightBits(u.data(), n, t);
      DivPow2Mod(x1.data(), m.data(), n, t, kinv);
    }
    while ((v[0] & 1) == 0) {
      const unsigned t = LowZeros(v.data());
      ShiftRightBits(v.data(), n, t);
      DivPow2Mod(x2.data(), m.data(), n, t, kinv);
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
  const std::uint32_t* result = IsOneN(u.data(), n) ? x1.data() : x2.data();
  StoreMagnitude(R, result, n, +1, 1);
}

void MPDivMod(PMPInteger& X, PMPInteger Y, PMPInteger M) {
  MPInt inverse;
  MPBinaryInvMod(Y, M, inverse.ref());
  MPMulMod(X, inverse, M);
}

namespace {

// The Jacobi symbol by the steps of the reduction loop (any N).
int JacobiByReduction(PMPInteger A, PMPInteger N) {
  MPInt x(MPCopy(A)), n(MPCopy(N)), t;
  if (!x) x.reset(IntToMPInt(0));
  int result = 1;
  while (MPMSB(n) > 1) {
    MPMod(x, n);
    MPSub2(n, x, t.ref());
    const std::uint32_t n8 = MPModWord(n, 8);
    if (MPCompare(x, t) > 0) {
      std::swap(x.ref(), t.ref());
      if (n8 % 4 == 3) result = -result;
    }
    if (MPIsZero(x)) return 0;
    std::uint32_t zeros = 0;
    while (!MPBit(x, zeros)) ++zeros;
    if (zeros > 0) MPShr(x, zeros);
    if ((zeros & 1) != 0 && (n8 == 3 || n8 == 5)) result = -result;
    if (MPModWord(x, 4) == 3 && n8 % 4 == 3) result = -result;
    std::swap(x.ref(), n.ref());
  }
  return result;
}

// A little-endian run of 64-bit words with its length in use.
struct TWords {
  std::vector<std::uint64_t> w;
  std::size_t n = 0;  // words up to the highest non-zero one
  void Trim() {
    while (n > 0 && w[n - 1] == 0) --n;
  }
};

TWords WordsOf(PMPInteger X) {
  TWords out;
  out.w.assign((mp_internal::Significant(X) + 1) / 2 + 1, 0);
  mp_internal::LoadWords(out.w.data(), out.w.size(), X);
  out.n = out.w.size();
  out.Trim();
  return out;
}

int Compare(const TWords& a, const TWords& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  return mp_kernels::CmpN(a.w.data(), b.w.data(), a.n);
}

// The binary form for an odd positive N: strip factors of 2 from a (each
// odd count flips the sign when n = 3 or 5 mod 8), keep a >= n by swapping
// (reciprocity flips it when both are 3 mod 4), subtract. Word arithmetic
// on the live lengths, no allocation per step.
int JacobiBinary(PMPInteger A, PMPInteger N) {
  MPInt zero, reduced;
  if (A == nullptr) zero.reset(IntToMPInt(0));
  MPMod2(A != nullptr ? A : zero.get(), N, reduced.ref());
  TWords a = WordsOf(reduced), n = WordsOf(N);
  a.w.resize(std::max(a.w.size(), n.w.size()), 0);
  n.w.resize(a.w.size(), 0);
  int t = 1;
  while (a.n > 0) {
    std::size_t skip = 0;
    while (a.w[skip] == 0) ++skip;
    const unsigned bits = static_cast<unsigned>(__builtin_ctzll(a.w[skip]));
    const std::size_t zeros = 64 * skip + bits;
    if (zeros != 0) {
      for (std::size_t i = 0; i + skip < a.n; ++i) {
        std::uint64_t v = a.w[i + skip] >> bits;
        if (bits != 0 && i + skip + 1 < a.n) v |= a.w[i + skip + 1] << (64 - bits);
        a.w[i] = v;
      }
      for (std::size_t i = a.n - skip; i < a.n; ++i) a.w[i] = 0;
      a.Trim();
      const unsigned n8 = n.w[0] & 7;
      if ((zeros & 1) != 0 && (n8 == 3 || n8 == 5)) t = -t;
    }
    if (Compare(a, n) < 0) {
      std::swap(a, n);
      if ((a.w[0] & 3) == 3 && (n.w[0] & 3) == 3) t = -t;
    }
    mp_kernels::SubN(a.w.data(), a.w.data(), n.w.data(), a.n);
    a.Trim();
  }
  return n.n == 1 && n.w[0] == 1 ? t : 0;
}

}  // namespace

// An odd positive N takes the binary form (the same symbol, in a fraction
// of the time the reduction steps take on RSA-sized moduli); other N keep
// the reduction steps.
int MPJacobi(PMPInteger A, PMPInteger N) {
  if (N != nullptr && N->Sign > 0 && MPBit(N, 0)) return JacobiBinary(A, N);
  return JacobiByReduction(A, N);
}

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
    MPAddWord(e, 1);
    MPShr(e, 2);
    MPExpMod(g, e, P, Z);
    return CheckRoot(Z, g, P);
  }
  if (p8 == 5) {
    // gamma = (2G)^((P - 5) / 8), i = 2G gamma^2, Z = G gamma (i - 1)
    MPInt g2, gamma, i;
    MPAssign(P, e.ref());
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
    if (MPBit(candidate, 0)) MPAdd(candidate, P);
    MPShr(candidate, 1);
    MPMod(candidate, P);
    MPMulMod2(candidate, candidate, P, t.ref());
    if (MPCompare(t, g) == 0) {
      MPAssign(candidate, Z);
      return true;
    }
    const bool trivial = MPIsZero(qk) || IsOne(qk) || MPCompare(qk, pminus1) == 0;
    if (!trivial) break;
  }
  SetWord(Z, 0);
  return false;
}

}  // namespace halvex
