/*
 * Signs and verifies digests with DSA and Nyberg-Rueppel in the group given by P, Q and G. The
 * message functions check the scheme, hash the message and pass the result to the digest
 * functions. These hand SSASign or SSAVerify a callback that runs the matching DLSP_ or DLVP_
 * primitive on the digest's integer f. The verifying primitives first need DLPublicKeyValid to
 * succeed, and the key itself remembers that success.
 */
#include "toolkit/mp/dl/dl_schemes.h"

#include <string>

#include "toolkit/mp/dl/dl_emsa1.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_dual_expmod.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/int/mp_number_theory.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/mp/int/mp_secret.h"
#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/ssa_steps.h"
#include "toolkit/util/exception.h"

namespace halvex {

namespace {

constexpr const char* kUnit = "MpDL";
// Bounds the signing loops: unsuitable parameters that keep giving c = 0 or d = 0 end in an
// assertion instead of looping for ever.
constexpr int kMaxNonceDraws = 64;

bool Positive(PMPInteger X) { return X != nullptr && !MPIsZero(X) && X->Sign > 0; }

// 0 < X < Bound (or 0 <= X < Bound when ZeroAllowed), by value.
bool InRange(PMPInteger X, PMPInteger Bound, bool ZeroAllowed) {
  if (X == nullptr) return false;
  if (MPIsZero(X)) return ZeroAllowed;
  return X->Sign > 0 && MPCompare(X, Bound) < 0;
}

// Tests only sign, oddness and size, not whether P or Q is prime. MPMSB is the bit length, so
// MPMSB(Q) > 1 means Q is at least 2.
bool ParamsUsable(const TDLDomainParameters& Params) {
  return Positive(Params.P) && MPBit(Params.P, 0) && Positive(Params.Q) && MPMSB(Params.Q) > 1 &&
         Positive(Params.G);
}

// G is left out because the remembered result, Y^Q mod P = 1, does not depend on it.
std::string KeyFingerprint(const TDLPublicKey& Key) {
  return MPIntToBase256(Key.Params.P) + '|' + MPIntToBase256(Key.Params.Q) + '|' +
         MPIntToBase256(Key.Y);
}

void CheckScheme(TDLScheme Scheme, const char* Operation) {
  if (Scheme != dlDSA && Scheme != dlNR && Scheme != dlDSAEMSA1) SSAUnsupportedScheme(Operation);
}

// The message representative of the scheme.
void Representative(TDLScheme Scheme, const void* Digest, THashAlgorithm Hash, std::uint32_t QBits,
                    PMPInteger& F) {
  if (Scheme == dlDSA) {
    const THashClass* cls = HashClassOf(Hash);
    if (cls == nullptr) throw Exception("EMSA1: Unsupported hash algorithm");
    OctetsToMPInt(F, Digest, static_cast<std::size_t>(cls->DigestSize()), QBits);
  } else {
    // NR keeps one bit less than Q has, so f < 2^(QBits - 1) <= Q. Its verification recovers f
    // only modulo Q, and a larger f would not come back unchanged. With a 160-bit Q and a 32-byte
    // digest, NR shifts by 97 and dlDSAEMSA1 by 96.
    EMSA1(Digest, Hash, Scheme == dlNR ? QBits - 1 : QBits, F);
  }
}

// R = (G^A * Y^B mod P), both powers in one pass of squarings.
void TwoPowers(const TDLDomainParameters& Params, PMPInteger Y, PMPInteger A, PMPInteger B,
               PMPInteger& R) {
  MPDualExpMod(Params.G, A, Y, B, Params.P, R);
}

}  // namespace

bool DLPublicKeyValid(const TDLPublicKey& Key) {
  try {
    if (!ParamsUsable(Key.Params) || !Positive(Key.Y)) return false;
    MPInt one(IntToMPInt(1));
    if (MPCompare(Key.Y, one) <= 0 || MPCompare(Key.Y, Key.Params.P) >= 0) return false;
    std::string fingerprint = KeyFingerprint(Key);
    // Skips the exponentiation for a key already checked. Changing P, Q or Y changes the
    // fingerprint and forces a new check; failures are not stored, so a bad key is tested again on
    // each call.
    if (!Key.FValidatedFor.empty() && Key.FValidatedFor == fingerprint) return true;
    MPInt r;
    MPMontExpMod(Key.Y, Key.Params.Q, Key.Params.P, r.ref());
    if (MPCompare(r, one) != 0) return false;
    Key.FValidatedFor = std::move(fingerprint);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void DLEphemeralKey(const TDLDomainParameters& Params, PMPInteger& K, PMPInteger& U) {
  MPInt one(IntToMPInt(1));
  MPRandomBound(K, one, Params.Q);
  TSecretModulus(Params.P).Exp(Params.G, K, U);
}

namespace {

// R = K^-1 mod Q: K^(Q - 2) in constant time, checked by one product (the
// check's outcome only says whether Q is prime). Parameters with a
// composite Q fall back to Euclid, as before.
void NonceInverse(const TSecretModulus& Q, PMPInteger Modulus, PMPInteger K, PMPInteger& R) {
  MPInt check;
  Q.InversePrime(K, R);
  Q.Mul(K, R, check.ref());
  // diff becomes zero only when the product is exactly 1: the lowest word is compared with 1 and
  // the others with 0. For Q = 7 and K = 3, K^5 mod 7 = 5 and 3 * 5 mod 7 = 1, so R = 5 is kept.
  std::uint32_t diff = check->Low(0) ^ 1u;
  for (std::uint32_t i = 1; i < check->Size; ++i) diff |= check->Low(i);
  if (mp_ct::DeclassifyValue(mp_ct::NonZeroMask(diff)) == 0) return;
  MPInvMod(K, Modulus, R);
}

}  // namespace

// The nonce and the private key are secret: every step on them is
// constant time, and only c and d, the signature, are made public.
void DLSP_DSA(const TDLPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D) {
  const TDLDomainParameters& p = Key.Params;
  HALVEX_ASSERT(kUnit, ParamsUsable(p), "Assertion failure");
  const TSecretModulus q(p.Q);
  for (int draw = 0;; ++draw) {
    HALVEX_ASSERT(kUnit, draw < kMaxNonceDraws, "Assertion failure");
    MPInt k, u, kinv, t;
    DLEphemeralKey(p, k.ref(), u.ref());
    q.Reduce(u, C);
    // C is declassified before the zero test because that test branches on its value; D is treated
    // the same way below.
    mp_ct::Declassify(C);
    if (MPIsZero(C)) continue;
    // Forms c x + f first, then multiplies by the inverse of k. With P = 23, Q = 11, G = 2, x = 3,
    // k = 5 and f = 4: u = 9, c = 9, t = 31 mod 11 = 9, the inverse of 5 is 9, and d = 81 mod 11 =
    // 4.
    q.Mul(C, Key.X, t.ref());
    q.Add(t, F, t.ref());
    NonceInverse(q, p.Q, k, kinv.ref());
    q.Mul(t, kinv, D);
    mp_ct::Declassify(D);
    if (MPIsZero(D)) continue;
    return;
  }
}

void DLSP_NR(const TDLPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D) {
  const TDLDomainParameters& p = Key.Params;
  HALVEX_ASSERT(kUnit, ParamsUsable(p), "Assertion failure");
  const TSecretModulus q(p.Q);
  for (int draw = 0;; ++draw) {
    HALVEX_ASSERT(kUnit, draw < kMaxNonceDraws, "Assertion failure");
    MPInt k, u, t;
    DLEphemeralKey(p, k.ref(), u.ref());
    q.Add(u, F, C);
    mp_ct::Declassify(C);
    if (MPIsZero(C)) continue;
    // No inverse of k is needed here. With the numbers of the DSA example, c = (9 + 4) mod 11 = 2
    // and d = (5 - 3 * 2) mod 11 = 10.
    q.Mul(Key.X, C, t.ref());
    q.Sub(k, t, D);
    mp_ct::Declassify(D);
    if (MPIsZero(D)) continue;
    return;
  }
}

bool DLVP_DSA(const TDLPublicKey& Key, PMPInteger F, PMPInteger C, PMPInteger D) {
  try {
    const TDLDomainParameters& p = Key.Params;
    if (!DLPublicKeyValid(Key)) return false;
    if (!InRange(C, p.Q, false) || !InRange(D, p.Q, false)) return false;
    MPInt h, u1, u2, v, vq;
    // Continuing the DSA example with Y = 8, c = 9 and d = 4: h = 3, u1 = 4 * 3 mod 11 = 1, u2 = 9
    // * 3 mod 11 = 5, and 2^1 * 8^5 mod 23 = 9, which equals c.
    MPInvMod(D, p.Q, h.ref());
    if (MPIsZero(h)) return false;  // d not invertible (Q not prime)
    MPMulMod2(F, h, p.Q, u1.ref());
    MPMulMod2(C, h, p.Q, u2.ref());
    TwoPowers(p, Key.Y, u1, u2, v.ref());
    MPMod2(v, p.Q, vq.ref());
    return MPCompare(vq, C) == 0;
  } catch (const Exception&) {
    return false;
  }
}

bool DLVP_NR(const TDLPublicKey& Key, PMPInteger C, PMPInteger D, PMPInteger& F) {
  try {
    const TDLDomainParameters& p = Key.Params;
    if (!DLPublicKeyValid(Key)) return false;
    // D may be zero here, although DLSP_NR draws again instead of returning such a value.
    if (!InRange(C, p.Q, false) || !InRange(D, p.Q, true)) return false;
    MPInt i, iq, t;
    TwoPowers(p, Key.Y, D, C, i.ref());
    MPMod2(i, p.Q, iq.ref());
    // The difference can be negative, and the reduction brings it back into range: c = 2 and iq =
    // 9 give -7, which is 4 modulo 11, the f that was signed.
    MPSub2(C, iq, t.ref());
    MPMod2(t, p.Q, F);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::size_t DLSSASignDigest(const TDLPrivateKey& Key, const void* Digest, THashAlgorithm Hash,
                            std::size_t BufferLength, void* Buffer, bool Der) {
  CheckScheme(Key.Scheme, "DLSSASignatureGeneration");
  SSARequireDigestClass(Hash, "DLSSASignatureGeneration");
  const std::uint32_t bits = MPMSB(Key.Params.Q);
  MPInt f;
  Representative(Key.Scheme, Digest, Hash, bits, f.ref());
  return SSASign(bits, Der, BufferLength, Buffer, kUnit, [&](PMPInteger& C, PMPInteger& D) {
    if (Key.Scheme == dlNR) {
      DLSP_NR(Key, f, C, D);
    } else {
      DLSP_DSA(Key, f, C, D);
    }
  });
}

bool DLSSAVerifyDigest(const TDLPublicKey& Key, const void* Digest, THashAlgorithm Hash, bool Der,
                       std::size_t SignatureLength, const void* Signature) {
  CheckScheme(Key.Scheme, "DLSSASignatureVerification");
  SSARequireDigestClass(Hash, "DLSSASignatureVerification");
  const std::uint32_t bits = MPMSB(Key.Params.Q);
  return SSAVerify(bits, Der, SignatureLength, Signature, [&](PMPInteger C, PMPInteger D) {
    MPInt f;
    if (Key.Scheme != dlNR) {
      Representative(Key.Scheme, Digest, Hash, bits, f.ref());
      return DLVP_DSA(Key, f, C, D);
    }
    // DLVP_NR only recovers f, and returning true says nothing about the message; the comparison
    // with the digest decides. bits - 1 must match the length Representative uses for NR.
    return DLVP_NR(Key, C, D, f.ref()) && EMSA1Verification(f, Digest, bits - 1, Hash);
  });
}

std::size_t DLSSASignatureGeneration(const TDLPrivateKey& Key, const void* Message,
                                     std::size_t Length, std::size_t BufferLength, void* Buffer,
                                     bool Der, THashAlgorithm Hash) {
  CheckScheme(Key.Scheme, "DLSSASignatureGeneration");
  const TSchemeDigest digest = DigestForScheme(Hash, Message, Length, "DLSSASignatureGeneration");
  // Passes digest.Hash, not the Hash argument, so that the identifier and the digest bytes come
  // from the same result.
  return DLSSASignDigest(Key, digest.Digest.str().data(), digest.Hash, BufferLength, Buffer, Der);
}

bool DLSSASignatureVerification(const TDLPublicKey& Key, const void* Message, std::size_t Length,
                                THashAlgorithm Hash, bool Der, std::size_t SignatureLength,
                                const void* Signature) {
  CheckScheme(Key.Scheme, "DLSSASignatureVerification");
  const TSchemeDigest digest = DigestForScheme(Hash, Message, Length, "DLSSASignatureVerification");
  return DLSSAVerifyDigest(Key, digest.Digest.str().data(), digest.Hash, Der, SignatureLength,
                           Signature);
}

}  // namespace halvex
