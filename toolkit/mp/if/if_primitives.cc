// RSA and Rabin-Williams primitives and the private operation.
#include "toolkit/mp/if/if_primitives.h"

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/int/mp_number_theory.h"
#include "toolkit/mp/int/mp_secret.h"
#include "toolkit/mp/internal/mp_ct.h"

namespace halvex {
namespace {

// S = I^D mod P*Q from the CRT values, in constant time (the primes and
// exponents are secret): s1 = I^DP mod P, s2 = I^DQ mod Q, h = (s1 - s2)
// QInv mod P, S = s2 + h Q.
void CRTOperation(PMPInteger I, PMPInteger P, PMPInteger Q, PMPInteger DP, PMPInteger DQ,
                  PMPInteger QInv, PMPInteger& S) {
  const TSecretModulus p(P), q(Q);
  MPInt s1, s2, h;
  p.Exp(I, DP, s1.ref());
  q.Exp(I, DQ, s2.ref());
  p.Reduce(s2, h.ref());
  p.Sub(s1, h, h.ref());
  p.Mul(h, QInv, h.ref());
  MPSecretMul(h, Q, h.ref());
  MPSecretAdd(s2, h, S);
}

// P - 1 for an odd P, without a borrow chain over secret limbs.
void OddMinusOne(PMPInteger P, MPInt& R) {
  R.reset(MPCopy(P));
  R->Low(0) &= ~1u;
}

void CheckBelowModulus(PMPInteger I, PMPInteger N) {
  HALVEX_ASSERT(kUnitIF, I != nullptr && I->Sign >= 0 && MPCompare(I, N) < 0,
                "Input must be smaller than the modulus");
}

// S = min(t, N - t).
void MinWithComplement(PMPInteger N, MPInt& T, PMPInteger& S) {
  MPInt complement;
  MPSub2(N, T, complement.ref());
  if (MPCompare(complement, T) < 0) {
    MPAssign(complement, S);
  } else {
    MPAssign(T, S);
  }
}

bool IsTwelveMod16(PMPInteger X) { return X->Sign > 0 && MPModWord(X, 16) == 12; }

// Whether S^E mod N gives the input back (for Rabin-Williams, whose
// exponent is even, the input or N minus it). S is public by now, so the
// division-free Montgomery engine with its kept constants may branch.
bool ResultVerifies(const TIFPrivateKey& Key, PMPInteger N, PMPInteger I, PMPInteger S) {
  MPInt t;
  if (MPBit(N, 0))
    MPMontExpModCached(S, Key.E, N, t.ref());
  else
    MPExpMod(S, Key.E, N, t.ref());
  if (MPCompare(t, I) == 0) return true;
  if (Key.Scheme != ifRW) return false;
  MPInt complement;
  MPSub2(N, t, complement.ref());
  return MPCompare(complement, I) == 0;
}

// I = S^E mod N, the public operation: the Montgomery engine with the
// key's constants kept from one signature to the next (the division-based
// engine gives the same value; an even N, which no RSA key has, takes it).
void PublicOperation(const TIFPublicKey& Key, PMPInteger S, PMPInteger& I) {
  if (MPBit(Key.N, 0))
    MPMontExpModCached(S, Key.E, Key.N, I);
  else
    MPExpMod(S, Key.E, Key.N, I);
}

// The range check shared by RSA2 and RW: 0 < S and 2S < N.
bool HalfRange(PMPInteger S, PMPInteger N) {
  if (S == nullptr || MPMSB(S) == 0 || S->Sign < 0) return false;
  MPInt twice;
  MPShl2(S, 1, twice.ref());
  return MPCompare(twice, N) < 0;
}

}  // namespace

void IFPrivateModulus(const TIFPrivateKey& Key, PMPInteger& N) {
  switch (Key.Representation) {
    case krModExp: MPAssign(Key.N, N); return;
    case krCRT:
    case krPrimes:
      // The product of the secret primes is the public modulus.
      MPSecretMul(Key.P, Key.Q, N);
      mp_ct::Declassify(N);
      return;
    case krExternal:
      HALVEX_ASSERT(kUnitIF, Key.N.get() != nullptr, "Assertion failure");
      MPAssign(Key.N, N);
      return;
  }
  AssertionFailed(kUnitIF, "Assertion failure");
}

void IFPrivateOperation(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S) {
  MPInt n, s;
  switch (Key.Representation) {
    case krModExp:
      CheckBelowModulus(I, Key.N);
      MPAssign(Key.N, n.ref());
      TSecretModulus(Key.N).Exp(I, Key.D, s.ref());
      break;
    case krCRT: {
      IFPrivateModulus(Key, n.ref());
      CheckBelowModulus(I, n);
      CRTOperation(I, Key.P, Key.Q, Key.DP, Key.DQ, Key.QInv, s.ref());
      break;
    }
    case krPrimes: {
      // The CRT values are derived in constant time too: DP and DQ bit by
      // bit, QInv as Q^(P - 2) mod P.
      MPInt p1, q1, dp, dq, qinv;
      IFPrivateModulus(Key, n.ref());
      CheckBelowModulus(I, n);
      OddMinusOne(Key.P, p1);
      OddMinusOne(Key.Q, q1);
      MPSecretMod(Key.D, p1, dp.ref());
      MPSecretMod(Key.D, q1, dq.ref());
      const TSecretModulus p(Key.P);
      p.InversePrime(Key.Q, qinv.ref());
      CRTOperation(I, Key.P, Key.Q, dp, dq, qinv, s.ref());
      break;
    }
    case krExternal: {
      HALVEX_ASSERT(kUnitIF, Key.External != nullptr, "Assertion failure");
      MPInt out;
      if (!Key.External->PrivateOperation(I, out.ref()) || !out)
        throw Exception("Private key operation failed");
      MPDealloc(S);
      S = out.release();
      return;
    }
    default: AssertionFailed(kUnitIF, "Assertion failure");
  }
  // The result is the signature (or, for RSA2 and RW, t with the public
  // signature min(t, N - t)).
  mp_ct::Declassify(s);
  // A key that carries its public exponent has every result checked before
  // it leaves: from a key whose CRT values disagree (a wrong DQ, QInv = 0)
  // or a computation that faulted, the result is right modulo one prime
  // only, and gcd(S^E - I, N) would give that prime away. The check costs
  // one public exponentiation (17 products modulo N for E = 65537).
  if (Key.E && !ResultVerifies(Key, n, I, s))
    throw Exception(
        "Private key operation failed: the result does not verify with the public exponent "
        "(the private key is inconsistent)");
  MPAssign(s, S);
}

void IFSP_RSA1(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA1, "Not a RSA1 key");
  IFPrivateOperation(Key, I, S);
}

bool IFVP_RSA1(const TIFPublicKey& Key, PMPInteger S, PMPInteger& I) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA1, "Not a RSA1 key");
  if (S == nullptr || MPMSB(S) == 0 || S->Sign < 0 || MPCompare(S, Key.N) >= 0) return false;
  PublicOperation(Key, S, I);
  return true;
}

void IFSP_RSA2(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA2, "Not a RSA2 key");
  HALVEX_ASSERT(kUnitIF, IsTwelveMod16(I), "IFSP_RSA2: Message must be congruent to 12 (mod 16)");
  MPInt n, t;
  IFPrivateModulus(Key, n.ref());
  IFPrivateOperation(Key, I, t.ref());
  MinWithComplement(n, t, S);
}

bool IFVP_RSA2(const TIFPublicKey& Key, PMPInteger S, PMPInteger& I) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA2, "Not a RSA2 key");
  if (!HalfRange(S, Key.N)) return false;
  MPInt t;
  PublicOperation(Key, S, t.ref());
  if (IsTwelveMod16(t)) {
    MPAssign(t, I);
    return true;
  }
  MPInt complement;
  MPSub2(Key.N, t, complement.ref());
  if (!IsTwelveMod16(complement)) return false;
  MPAssign(complement, I);
  return true;
}

void IFSP_RW(const TIFPrivateKey& Key, PMPInteger F, PMPInteger& S) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRW, "Not a RW key");
  HALVEX_ASSERT(kUnitIF, IsTwelveMod16(F), "IFSP_RW: Message must be congruent to 12 (mod 16)");
  if (Key.Representation != krModExp && Key.Representation != krCRT &&
      Key.Representation != krPrimes)
    AssertionFailed(kUnitIF, "Assertion failure");
  // (F/P)(F/Q) = (F/N): the Jacobi symbol over the public modulus gives
  // the same value without touching the secret primes.
  MPInt n, t;
  IFPrivateModulus(Key, n.ref());
  const int jacobi = MPJacobi(F, n);
  MPInt f(MPCopy(F));
  if (jacobi != 1) MPShr(f, 1);
  IFPrivateOperation(Key, f, t.ref());
  MinWithComplement(n, t, S);
}

bool IFVP_RW(const TIFPublicKey& Key, PMPInteger S, PMPInteger& F) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRW, "Not a RW key");
  if (!HalfRange(S, Key.N)) return false;
  MPInt t;
  PublicOperation(Key, S, t.ref());
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) MPSub2(Key.N, t, t.ref());
    if (IsTwelveMod16(t)) {
      MPAssign(t, F);
      return true;
    }
    if (t->Sign > 0 && MPModWord(t, 8) == 6) {
      MPShl2(t, 1, F);
      return true;
    }
  }
  return false;
}

}  // namespace halvex
