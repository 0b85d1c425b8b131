/*
 * Signs and verifies with ECDSA and EC Nyberg-Rueppel on top of the curve context's point and
 * scalar arithmetic. The message functions hash and call the digest functions, which form the
 * representative and run one of the ECSP or ECVP primitives inside SSASign or SSAVerify. Scalars
 * are loaded plain, moved to Montgomery form for products and moved back before they are stored or
 * used as multipliers. Signing draws its nonces through Ephemeral, and secret temporaries are
 * wiped on the way out.
 */
#include "toolkit/mp/ec/ec_schemes.h"

#include <string>

#include "toolkit/mp/dl/dl_emsa1.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/internal/ec_context.h"
#include "toolkit/mp/ec/internal/ec_field_ops.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/ssa_steps.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using ec_detail::TECContext;
using ec_detail::TECField;
using ec_detail::TFe;
using ec_detail::TJac;

namespace {

constexpr const char* kUnit = "MpEC";
// Bounds the redraw loops of both signing primitives, so a random source that keeps giving
// unusable nonces ends in an assertion rather than an endless loop.
constexpr int kMaxNonceDraws = 64;

// Wipes the listed field values when it goes out of scope.
template <std::size_t N>
struct TWipeOnExit {
  // Only pointers are held, so the values must be declared before the wiper; destruction in
  // reverse order then wipes them while they still exist.
  TFe* Values[N];
  ~TWipeOnExit() {
    for (TFe* v : Values) WipeMemory(v, sizeof(TFe));
  }
};

const TECField& ScalarsOf(const TECContext& ctx) {
  // Signing needs both the scalar ring and a base point and asserts here; the verification
  // primitives test the same two conditions themselves and return false.
  HALVEX_ASSERT(kUnit, ctx.Scalars().has_value() && ctx.HasBase(), "Assertion failure");
  return *ctx.Scalars();
}

// x mod N in Montgomery form of the scalar ring, for the x-coordinate of
// a point (Montgomery form of the field).
void XModN(const TECContext& ctx, const TFe& x, TFe& out) {
  TFe plain;
  ctx.Field().FromMont(plain, x);
  const TECField& n = *ctx.Scalars();
  if (ctx.XBelowTwiceN()) {
    n.ReduceOnce(out, plain);  // x < P <= 2N
  } else {
    // When P exceeds 2N a single subtraction may not bring x below N, so the value goes through
    // its bytes and a full reduction.
    std::string bytes = ctx.Field().ToBytes(plain);
    n.LoadBytesReduced(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    WipeString(bytes);
  }
  n.ToMont(out, out);
  WipeMemory(&plain, sizeof(plain));
}

// True when the affine x of the finite Jacobian point p is congruent to C
// modulo N: x = C or x = C + N (x < P), checked as X = x Z^2 without an
// inversion.
bool XMatches(const TECContext& ctx, const TJac& p, PMPInteger C, PMPInteger N) {
  const TECField& f = ctx.Field();
  TFe z2;
  f.Sqr(z2, p.Z);
  // The copy is needed because MPAdd changes the candidate in place. With P = 23, N = 19 and x =
  // 21 the signature holds C = 2: the first pass tests 2 and fails, the second tests 21 and
  // matches.
  MPInt candidate(MPCopy(C));
  for (int i = 0; i < 2; ++i) {
    TFe x;
    if (!f.Load(x, candidate)) return false;  // not below P: no x can match
    f.ToMont(x, x);
    f.Mul(x, x, z2);
    if (f.Equal(x, p.X)) return true;
    MPAdd(candidate.ref(), N);
  }
  return false;
}

// A nonce k in [1, N - 1] (plain): MPRandomBound draws it in constant
// time, and its stored limbs are read whatever their value.
void DrawNonce(const TECCurve& Curve, const TECField& n, TFe& k) {
  MPInt one(IntToMPInt(1)), draw;
  MPRandomBound(draw.ref(), one, Curve.N);
  HALVEX_ASSERT(kUnit, draw->Size <= static_cast<std::uint32_t>(2 * n.Words()),
                "Assertion failure");
  k = TFe{};
  for (std::uint32_t i = 0; i < draw->Size; ++i) {
    // Two 32-bit limbs fill one 64-bit word: limb 0 is the low half of w[0], limb 1 its high half,
    // limb 2 the low half of w[1].
    k.w[i / 2] |= static_cast<std::uint64_t>(draw->Low(i)) << (32 * (i % 2));
  }
}

// A nonce k (plain, in [1, N - 1]) and the x-coordinate of k G reduced
// modulo N (Montgomery form of the scalar ring), all in constant time.
void Ephemeral(const TECCurve& Curve, const TECContext& ctx, TFe& k, TFe& vx) {
  DrawNonce(Curve, *ctx.Scalars(), k);
  TJac v;
  ctx.MultiplyBaseSecret(v, k);
  ec_detail::TAff a;
  ctx.ToAffineSecret(a, v);
  XModN(ctx, a.X, vx);
  // The point is wiped here, but k and vx belong to the caller, which has to wipe them.
  WipeMemory(&v, sizeof(v));
  WipeMemory(&a, sizeof(a));
}

std::uint32_t OrderBits(const TECCurve& Curve) { return MPMSB(Curve.N); }

void CheckScheme(TECScheme Scheme, const char* Operation) {
  if (Scheme != ecDSA && Scheme != ecNR) SSAUnsupportedScheme(Operation);
}

}  // namespace

bool ECPublicKeyValid(const TECPublicKey& Key) {
  try {
    // Missing coordinates are ruled out before the curve functions see them. An exception from an
    // unusable curve counts as an invalid key, which lets verification return false.
    return Key.W.X && Key.W.Y && !ECIsInfinity(Key.W, Key.Curve) && ECIsOnCurve(Key.W, Key.Curve);
  } catch (const Exception&) {
    return false;
  }
}

void ECEphemeralKey(const TECCurve& Curve, PMPInteger& K, TECPoint& V) {
  auto ctx = TECContext::Of(Curve);
  const TECField& n = ScalarsOf(*ctx);
  TFe k;
  TWipeOnExit<1> wipe{{&k}};
  DrawNonce(Curve, n, k);
  TJac v;
  ctx->MultiplyBaseSecret(v, k);
  ec_detail::TAff a;
  ctx->ToAffineSecret(a, v);         // k is not 0: V is a finite point
  mp_ct::Declassify(&a, sizeof(a));  // V is the public half of the pair
  ctx->StoreAffine(a, V);
  WipeMemory(&v, sizeof(v));
  n.Store(k, K);
}

void ECSP_DSA(const TECPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D) {
  auto ctx = TECContext::Of(Key.Curve);
  const TECField& n = ScalarsOf(*ctx);
  TFe k, c, s, f, d;
  TWipeOnExit<5> wipe{{&k, &c, &s, &f, &d}};
  n.LoadReduced(s, Key.S);
  n.ToMont(s, s);
  n.LoadReduced(f, F);
  n.ToMont(f, f);
  for (int draw = 0;; ++draw) {
    HALVEX_ASSERT(kUnit, draw < kMaxNonceDraws, "Assertion failure");
    Ephemeral(Key.Curve, *ctx, k, c);
    // Declassify has to precede IsZero, because the branch depends on the value. A zero c is
    // redrawn since it would remove the private key from d.
    mp_ct::Declassify(&c, sizeof(c));  // c is the first half of the signature
    if (n.IsZero(c)) continue;
    // With N = 19, s = 3, f = 5, k = 4 and c = 2 this gives d = 11 / 4 = 11 * 5 = 17 modulo 19. A
    // zero d is redrawn because the verifier must invert it.
    n.Mul(d, c, s);
    n.Add(d, d, f);
    n.ToMont(k, k);
    n.Inv(k, k);
    n.Mul(d, d, k);
    mp_ct::Declassify(&d, sizeof(d));
    if (n.IsZero(d)) continue;
    break;
  }
  n.FromMont(c, c);
  n.FromMont(d, d);
  n.Store(c, C);
  n.Store(d, D);
}

void ECSP_NR(const TECPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D) {
  auto ctx = TECContext::Of(Key.Curve);
  const TECField& n = ScalarsOf(*ctx);
  TFe k, c, s, f, d;
  TWipeOnExit<5> wipe{{&k, &c, &s, &f, &d}};
  n.LoadReduced(s, Key.S);
  n.ToMont(s, s);
  n.LoadReduced(f, F);
  n.ToMont(f, f);
  for (int draw = 0;; ++draw) {
    HALVEX_ASSERT(kUnit, draw < kMaxNonceDraws, "Assertion failure");
    Ephemeral(Key.Curve, *ctx, k, c);
    n.Add(c, c, f);
    mp_ct::Declassify(&c, sizeof(c));  // c is the first half of the signature
    if (n.IsZero(c)) continue;
    n.ToMont(k, k);
    // With N = 19, s = 3, k = 4 and c = 7 this gives d = 4 - 21 = 2 modulo 19. The verifier's d +
    // c s = 23 is then k = 4 again.
    n.Mul(d, s, c);
    n.Sub(d, k, d);
    mp_ct::Declassify(&d, sizeof(d));
    if (n.IsZero(d)) continue;
    break;
  }
  n.FromMont(c, c);
  n.FromMont(d, d);
  n.Store(c, C);
  n.Store(d, D);
}

bool ECVP_DSA(const TECPublicKey& Key, PMPInteger F, PMPInteger C, PMPInteger D) {
  try {
    if (!ECPublicKeyValid(Key)) return false;
    auto ctx = TECContext::Of(Key.Curve);
    if (!ctx->Scalars() || !ctx->HasBase()) return false;
    const TECField& n = *ctx->Scalars();
    TFe c, d, f, h, u1, u2;
    // Load refuses values that are not below N, and zero is refused before d is inverted.
    if (!n.Load(c, C) || !n.Load(d, D) || n.IsZero(c) || n.IsZero(d)) return false;
    n.LoadReduced(f, F);
    n.ToMont(d, d);
    n.Inv(h, d);
    n.ToMont(f, f);
    n.ToMont(c, c);
    // For the signature c = 2, d = 17 with f = 5 and N = 19, h is 9, u1 is 7 and u2 is 18; with s
    // = 3, u1 + u2 s = 61 is the nonce 4, so r is the signer's point.
    n.Mul(u1, f, h);
    n.Mul(u2, c, h);
    n.FromMont(u1, u1);
    n.FromMont(u2, u2);
    TJac w, r;
    ctx->LoadPoint(w, Key.W);
    ctx->MultiplyTwo(r, u1, u2, w);
    if (ctx->IsInfinity(r)) return false;
    return XMatches(*ctx, r, C, Key.Curve.N);
  } catch (const Exception&) {
    return false;
  }
}

bool ECVP_NR(const TECPublicKey& Key, PMPInteger C, PMPInteger D, PMPInteger& F) {
  try {
    if (!ECPublicKeyValid(Key)) return false;
    auto ctx = TECContext::Of(Key.Curve);
    if (!ctx->Scalars() || !ctx->HasBase()) return false;
    const TECField& n = *ctx->Scalars();
    TFe c, d;
    // A zero d is accepted here, unlike in ECVP_DSA, because it is never inverted.
    if (!n.Load(c, C) || !n.Load(d, D) || n.IsZero(c)) return false;
    TJac w, r;
    ctx->LoadPoint(w, Key.W);
    ctx->MultiplyTwo(r, d, c, w);
    if (ctx->IsInfinity(r)) return false;
    ec_detail::TAff a;
    ctx->ToAffine(a, r);
    TFe x;
    XModN(*ctx, a.X, x);
    n.ToMont(c, c);
    n.Sub(c, c, x);
    n.FromMont(c, c);
    n.Store(c, F);
    // True only means that F was recovered. The signature is not verified until the caller
    // compares F with the digest, as ECSSAVerifyDigest does.
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::size_t ECSSASignDigest(const TECPrivateKey& Key, const void* Digest, THashAlgorithm Hash,
                            std::size_t BufferLength, void* Buffer, bool Der) {
  CheckScheme(Key.Scheme, "ECSSASignatureGeneration");
  SSARequireDigestClass(Hash, "ECSSASignatureGeneration");
  const std::uint32_t bits = OrderBits(Key.Curve);
  MPInt f;
  // Nyberg-Rueppel verification gets F back modulo N, so its representative is one bit shorter
  // than N to survive unchanged: 255 bits for a 256-bit order. ECSSAVerifyDigest must use the same
  // lengths.
  EMSA1(Digest, Hash, Key.Scheme == ecDSA ? bits : bits - 1, f.ref());
  return SSASign(bits, Der, BufferLength, Buffer, kUnit, [&](PMPInteger& C, PMPInteger& D) {
    if (Key.Scheme == ecDSA) {
      ECSP_DSA(Key, f, C, D);
    } else {
      ECSP_NR(Key, f, C, D);
    }
  });
}

bool ECSSAVerifyDigest(const TECPublicKey& Key, const void* Digest, THashAlgorithm Hash, bool Der,
                       std::size_t SignatureLength, const void* Signature) {
  CheckScheme(Key.Scheme, "ECSSASignatureVerification");
  SSARequireDigestClass(Hash, "ECSSASignatureVerification");
  const std::uint32_t bits = OrderBits(Key.Curve);
  return SSAVerify(bits, Der, SignatureLength, Signature, [&](PMPInteger C, PMPInteger D) {
    MPInt f;
    // ECDSA takes the representative as input, whereas Nyberg-Rueppel recovers it first and then
    // checks it against the digest.
    if (Key.Scheme == ecDSA) {
      EMSA1(Digest, Hash, bits, f.ref());
      return ECVP_DSA(Key, f, C, D);
    }
    return ECVP_NR(Key, C, D, f.ref()) && EMSA1Verification(f, Digest, bits - 1, Hash);
  });
}

std::size_t ECSSASignatureGeneration(const TECPrivateKey& Key, const void* Message,
                                     std::size_t Length, std::size_t BufferLength, void* Buffer,
                                     bool Der, THashAlgorithm Hash) {
  // Checked before hashing so that a wrong scheme fails without reading the message;
  // ECSSASignDigest repeats the check because it can be called directly.
  CheckScheme(Key.Scheme, "ECSSASignatureGeneration");
  const TSchemeDigest digest = DigestForScheme(Hash, Message, Length, "ECSSASignatureGeneration");
  return ECSSASignDigest(Key, digest.Digest.str().data(), digest.Hash, BufferLength, Buffer, Der);
}

bool ECSSASignatureVerification(const TECPublicKey& Key, const void* Message, std::size_t Length,
                                THashAlgorithm Hash, bool Der, std::size_t SignatureLength,
                                const void* Signature) {
  CheckScheme(Key.Scheme, "ECSSASignatureVerification");
  const TSchemeDigest digest = DigestForScheme(Hash, Message, Length, "ECSSASignatureVerification");
  return ECSSAVerifyDigest(Key, digest.Digest.str().data(), digest.Hash, Der, SignatureLength,
                           Signature);
}

}  // namespace halvex
