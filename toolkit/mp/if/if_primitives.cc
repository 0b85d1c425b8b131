// RSA and Rabin-Williams primitives and the private operation.
#include "toolkit/mp/if/if_primitives.h"

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/int/mp_number_theory.h"

namespace halvex {
namespace {

// S = I^D mod P*Q from the CRT values: s1 = I^DP mod P, s2 = I^DQ mod Q,
// h = (s1 - s2) QInv mod P, S = s2 + h Q.
void CRTOperation(PMPInteger I, PMPInteger P, PMPInteger Q, PMPInteger DP, PMPInteger DQ,
                  PMPInteger QInv, PMPInteger& S) {
  MPInt reduced, s1, s2, h;
  // Reducing first keeps the base within the engine's working length.
  MPMod2(I, P, reduced.ref());
  MPMontExpMod(reduced, DP, P, s1.ref());
  MPMod2(I, Q, reduced.ref());
  MPMontExpMod(reduced, DQ, Q, s2.ref());
  MPSub2(s1, s2, h.ref());
  if (h->Sign < 0) MPAdd(h, P);
  MPMulMod(h, QInv, P);
  MPMul(h, Q);
  MPAdd2(s2, h, S);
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
    case krPrimes: MPMul2(Key.P, Key.Q, N); return;
    case krExternal:
      HALVEX_ASSERT(kUnitIF, Key.N.get() != nullptr, "Assertion failure");
      MPAssign(Key.N, N);
      return;
  }
  AssertionFailed(kUnitIF, "Assertion failure");
}

void IFPrivateOperation(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S) {
  switch (Key.Representation) {
    case krModExp:
      CheckBelowModulus(I, Key.N);
      MPMontExpMod(I, Key.D, Key.N, S);
      return;
    case krCRT: {
      MPInt n;
      MPMul2(Key.P, Key.Q, n.ref());
      CheckBelowModulus(I, n);
      CRTOperation(I, Key.P, Key.Q, Key.DP, Key.DQ, Key.QInv, S);
      return;
    }
    case krPrimes: {
      MPInt n, p1, q1, dp, dq, qinv;
      MPMul2(Key.P, Key.Q, n.ref());
      CheckBelowModulus(I, n);
      MPDec2(Key.P, p1.ref());
      MPDec2(Key.Q, q1.ref());
      MPMod2(Key.D, p1, dp.ref());
      MPMod2(Key.D, q1, dq.ref());
      MPInvMod(Key.Q, Key.P, qinv.ref());
      CRTOperation(I, Key.P, Key.Q, dp, dq, qinv, S);
      return;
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
  }
  AssertionFailed(kUnitIF, "Assertion failure");
}

void IFSP_RSA1(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA1, "Not a RSA1 key");
  IFPrivateOperation(Key, I, S);
}

bool IFVP_RSA1(const TIFPublicKey& Key, PMPInteger S, PMPInteger& I) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA1, "Not a RSA1 key");
  if (S == nullptr || MPMSB(S) == 0 || S->Sign < 0 || MPCompare(S, Key.N) >= 0) return false;
  MPExpMod(S, Key.E, Key.N, I);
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
  MPExpMod(S, Key.E, Key.N, t.ref());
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
  int jacobi = 0;
  switch (Key.Representation) {
    case krModExp: jacobi = MPJacobi(F, Key.N); break;
    case krCRT:
    case krPrimes: jacobi = MPJacobi(F, Key.P) * MPJacobi(F, Key.Q); break;
    default: AssertionFailed(kUnitIF, "Assertion failure");
  }
  MPInt f(MPCopy(F));
  if (jacobi != 1) MPShr(f, 1);
  MPInt n, t;
  IFPrivateModulus(Key, n.ref());
  IFPrivateOperation(Key, f, t.ref());
  MinWithComplement(n, t, S);
}

bool IFVP_RW(const TIFPublicKey& Key, PMPInteger S, PMPInteger& F) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRW, "Not a RW key");
  if (!HalfRange(S, Key.N)) return false;
  MPInt t;
  MPExpMod(S, Key.E, Key.N, t.ref());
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
