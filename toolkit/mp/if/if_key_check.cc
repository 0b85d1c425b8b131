// Consistency of RSA and Rabin-Williams private keys.
#include "toolkit/mp/if/if_key_check.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_secret.h"
#include "toolkit/mp/internal/mp_ct.h"

namespace halvex {
namespace {

// A == B over their stored limbs without a branch on a limb; only the
// verdict is declassified.
bool SecretEqual(PMPInteger A, PMPInteger B) {
  // The loop count depends on the stored sizes and not on limb values. The shorter number is read
  // as if padded with zero limbs, so 5 in one limb equals 5 in three.
  const std::uint32_t n = std::max(A->Size, B->Size);
  std::uint32_t difference = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t a = i < A->Size ? A->Low(i) : 0, b = i < B->Size ? B->Low(i) : 0;
    // Differences are gathered with OR and there is no early exit, so the running time does not
    // show where two secrets first differ.
    difference |= a ^ b;
  }
  return mp_ct::DeclassifyValue(difference) == 0;
}

bool SecretIsOne(PMPInteger X) {
  const MPInt one(IntToMPInt(1));
  return SecretEqual(X, one);
}

// M - 1 for an odd M (bit 0 cleared), halved for an even public exponent:
// the modulus that E times the exponent must be 1 in.
MPInt ExponentModulus(PMPInteger M, bool halve) {
  MPInt r(MPCopy(M));
  // For an odd M, clearing bit 0 is the same as subtracting 1 and needs no borrow across limbs; an
  // even M would come out unchanged. An even exponent has no inverse modulo the even M - 1, hence
  // the halving: for M = 23 the modulus is 11, where 2 * 6 = 12 = 1.
  r->Low(0) &= ~1u;
  if (halve) MPShr(r.ref(), 1);
  return r;
}

// Whether X = Y mod M, computed bit by bit.
bool SecretModEquals(PMPInteger X, PMPInteger M, PMPInteger Y) {
  MPInt r;
  MPSecretMod(X, M, r.ref());
  // Y is compared as it stands, so it must already be reduced; CRTProblem checks the ranges of DP
  // and DQ first.
  return SecretEqual(r, Y);
}

// Whether E X = 1 mod M.
bool InverseModulo(PMPInteger E, PMPInteger X, PMPInteger M) {
  MPInt product, r;
  MPSecretMul(E, X, product.ref());
  MPSecretMod(product, M, r.ref());
  return SecretIsOne(r);
}

// Has to run before the values are used, since the later checks dereference them. Zero passes here
// and is left to InRange or MPIsZero.
bool Present(std::initializer_list<PMPInteger> values) {
  for (PMPInteger x : values)
    if (x == nullptr || x->Sign < 0) return false;
  return true;
}

// 0 < X < Limit.
bool InRange(PMPInteger X, PMPInteger Limit) { return !MPIsZero(X) && MPCompare(X, Limit) < 0; }

// The functions named Problem return the first complaint, or an empty string if there is none.
// This one tests size and parity, not primality; the odd P and Q it ensures are what
// ExponentModulus relies on.
std::string PrimesProblem(const TIFPrivateKey& Key) {
  const MPInt two(IntToMPInt(2));
  if (MPCompare(Key.P, two) <= 0 || MPCompare(Key.Q, two) <= 0 || !MPBit(Key.P, 0) ||
      !MPBit(Key.Q, 0))
    return "P and Q must be odd primes";
  // N is optional in the forms that carry the primes and is compared only when present.
  if (Key.N) {
    MPInt product;
    MPSecretMul(Key.P, Key.Q, product.ref());
    if (!SecretEqual(product, Key.N)) return "P and Q do not multiply to the modulus N";
  }
  return {};
}

std::string CRTProblem(const TIFPrivateKey& Key) {
  if (!Present({Key.P, Key.Q, Key.DP, Key.DQ, Key.QInv})) return "P, Q, DP, DQ and QInv are needed";
  if (std::string p = PrimesProblem(Key); !p.empty()) return p;
  const MPInt p1 = ExponentModulus(Key.P, false), q1 = ExponentModulus(Key.Q, false);
  if (!InRange(Key.DP, p1)) return "DP is not between 0 and P - 1";
  if (!InRange(Key.DQ, q1)) return "DQ is not between 0 and Q - 1";
  if (!InRange(Key.QInv, Key.P)) return "QInv is not between 0 and P";
  MPInt qinv_q;
  // For P = 11 and Q = 7, QInv is 8, because 8 * 7 = 56 = 5 * 11 + 1.
  TSecretModulus(Key.P).Mul(Key.QInv, Key.Q, qinv_q.ref());
  if (!SecretIsOne(qinv_q)) return "QInv is not the inverse of Q modulo P";
  // D and E are each optional here, and each is checked against DP and DQ on its own. With P = 11,
  // Q = 7, E = 7 and D = 43, DP is 43 mod 10 = 3 and DQ is 43 mod 6 = 1; E * DP = 21 is 1 modulo
  // 10.
  if (Key.D) {
    if (!SecretModEquals(Key.D, p1, Key.DP)) return "DP is not D mod (P - 1)";
    if (!SecretModEquals(Key.D, q1, Key.DQ)) return "DQ is not D mod (Q - 1)";
  }
  if (Key.E) {
    const bool even = !MPBit(Key.E, 0);
    if (!InverseModulo(Key.E, Key.DP, ExponentModulus(Key.P, even)))
      return "DP is not the private exponent of E modulo P - 1";
    if (!InverseModulo(Key.E, Key.DQ, ExponentModulus(Key.Q, even)))
      return "DQ is not the private exponent of E modulo Q - 1";
  }
  return {};
}

std::string PrimesFormProblem(const TIFPrivateKey& Key) {
  if (!Present({Key.P, Key.Q, Key.D})) return "P, Q and D are needed";
  if (std::string p = PrimesProblem(Key); !p.empty()) return p;
  if (MPIsZero(Key.D)) return "D is zero";
  if (Key.E) {
    const bool even = !MPBit(Key.E, 0);
    // Testing D modulo each prime's part separately accepts it whether it was reduced by the
    // product or by the least common multiple of P - 1 and Q - 1.
    if (!InverseModulo(Key.E, Key.D, ExponentModulus(Key.P, even)) ||
        !InverseModulo(Key.E, Key.D, ExponentModulus(Key.Q, even)))
      return "D is not the private exponent of E";
  }
  return {};
}

}  // namespace

std::string IFPrivateKeyProblem(const TIFPrivateKey& Key) {
  // E may be absent, but if present it must be positive in every representation, krExternal
  // included.
  if (Key.E && (Key.E->Sign <= 0 || MPIsZero(Key.E)))
    return "the public exponent E is not positive";
  switch (Key.Representation) {
    case krModExp:
      if (!Present({Key.N, Key.D})) return "N and D are needed";
      // Fewer than two bits means that N is 0 or 1. This comes before D is compared with N.
      if (MPMSB(Key.N) < 2 || !MPBit(Key.N, 0)) return "the modulus N must be odd";
      if (!InRange(Key.D, Key.N)) return "D is not between 0 and N";
      return {};
    case krCRT: return CRTProblem(Key);
    case krPrimes: return PrimesFormProblem(Key);
    case krExternal: return {};
  }
  return "unknown key representation";
}

}  // namespace halvex
