// The primitives on small keys with hand-computed values (p = 61, q = 53,
// e = 17 for RSA; p = 19, q = 23, e = 2 for Rabin-Williams, d = (n - p - q
// + 5) / 8 = 50), in every key representation, and their range checks.
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

// Builds small private and public keys from plain integers and runs the sign and verify primitives
// on them, comparing results with fixed tables. Small fills only the fields that the requested
// representation uses, so one table row can be signed along each arithmetic path and must give the
// same number. The signature then goes through the matching verifier, which has to recover the
// input. The remaining tests cover refusals: signatures out of range, wrong schemes or
// representatives, inputs not below the modulus and an external key that fails. The last one
// checks that clearing keys returns their pool slots.
struct SmallKey {
  TIFScheme scheme;
  std::int32_t p, q, e, d;
};

// d inverts e modulo (p - 1)(q - 1) = 3120: 17 * 2753 = 46801 = 15 * 3120 + 1.
constexpr SmallKey kRSA{ifRSA1, 61, 53, 17, 2753};
// The primes are 3 and 7 modulo 8, as Rabin-Williams requires. Here q is larger than p, unlike in
// kRSA.
constexpr SmallKey kRW{ifRW, 19, 23, 2, 50};

// The scheme is a separate argument because kRSA serves both ifRSA1 and ifRSA2. E stays unset in
// every representation, so these keys carry no public exponent to check a signature with.
TIFPrivateKey Small(const SmallKey& k, TIFScheme scheme, TIFKeyRepresentation rep) {
  TIFPrivateKey key;
  key.Scheme = scheme;
  key.Representation = rep;
  const std::int32_t p = k.p, q = k.q;
  // Brute-force search, fine for primes this small; a * x stays far below the 32-bit limit. It
  // gives 0 if no inverse exists.
  auto inverse = [](std::int32_t a, std::int32_t m) {
    for (std::int32_t x = 1; x < m; ++x)
      if (a * x % m == 1) return x;
    return 0;
  };
  switch (rep) {
    case krModExp:
      key.N = Int(p * q);
      key.D = Int(k.d);
      break;
    // Neither N nor D is set here, so code using this form has to work from the primes and the
    // reduced exponents.
    case krCRT:
      key.P = Int(p);
      key.Q = Int(q);
      // For kRSA, DP = 2753 mod 60 = 53 and DQ = 2753 mod 52 = 49.
      key.DP = Int(k.d % (p - 1));
      key.DQ = Int(k.d % (q - 1));
      // Q is reduced first because it may exceed P: for kRW, 23 mod 19 = 4, whose inverse is 5,
      // since 4 * 5 = 20 = 19 + 1.
      key.QInv = Int(inverse(q % p, p));
      break;
    case krPrimes:
      key.P = Int(p);
      key.Q = Int(q);
      key.D = Int(k.d);
      break;
    case krExternal: break;
  }
  return key;
}

TIFPublicKey SmallPublic(const SmallKey& k, TIFScheme scheme) {
  TIFPublicKey key;
  key.Scheme = scheme;
  key.N = Int(k.p * k.q);
  key.E = Int(k.e);
  return key;
}

// Reads the lowest word alone, which is enough because the expected values here are below 3233.
// Zero is handled before any word is read.
std::int32_t Value(PMPInteger x) { return MPIsZero(x) ? 0 : std::int32_t(x->Low(0)); }

constexpr TIFKeyRepresentation kFactoredAndPlain[] = {krModExp, krCRT, krPrimes};

struct PrimitiveCase {
  const SmallKey* key;
  TIFScheme scheme;
  std::int32_t input;      // message representative
  std::int32_t signature;  // expected s
};

// RW cases reach every branch of the verifier: t = 12 (mod 16) (140),
// t = 6 (mod 8) (12, Jacobi -1), N - t = 12 (mod 16) (60), N - t = 6
// (mod 8) (28). RSA2 cases: N - t (12) and t (636) give the message back.
const PrimitiveCase kPrimitiveCases[] = {
    {&kRSA, ifRSA1, 65, 588}, {&kRSA, ifRSA1, 1, 1},     {&kRSA, ifRSA1, 3232, 3232},
    {&kRSA, ifRSA2, 12, 472}, {&kRSA, ifRSA2, 636, 689}, {&kRSA, ifRSA2, 1260, 154},
    {&kRW, ifRW, 140, 87},    {&kRW, ifRW, 12, 81},      {&kRW, ifRW, 60, 118},
    {&kRW, ifRW, 28, 181},    {&kRW, ifRW, 188, 25},     {&kRW, ifRW, 108, 148},
};

// Each signature is compared with the table before the round trip counts, so a signer and verifier
// that share an error cannot pass together. For RW input 12, s = 81 and 81^2 mod 437 = 6, which
// the verifier doubles to get 12 back.
TEST(IFPrimitives, HandComputedValuesInEveryRepresentation) {
  for (const PrimitiveCase& c : kPrimitiveCases) {
    for (TIFKeyRepresentation rep : kFactoredAndPlain) {
      SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << " input " << c.input
                                      << " representation " << int(rep));
      TIFPrivateKey key = Small(*c.key, c.scheme, rep);
      TIFPublicKey pub = SmallPublic(*c.key, c.scheme);
      MPInt input = Int(c.input), s, back;
      bool valid = false;
      switch (c.scheme) {
        case ifRSA1:
          IFSP_RSA1(key, input, s.ref());
          valid = IFVP_RSA1(pub, s, back.ref());
          break;
        case ifRSA2:
          IFSP_RSA2(key, input, s.ref());
          valid = IFVP_RSA2(pub, s, back.ref());
          break;
        case ifRW:
          IFSP_RW(key, input, s.ref());
          valid = IFVP_RW(pub, s, back.ref());
          break;
      }
      EXPECT_EQ(Value(s), c.signature);
      EXPECT_TRUE(valid);
      EXPECT_EQ(Value(back), c.input);
    }
  }
}

// The rows sit on both sides of the limits: for RSA2, 2 * 1617 = 3234 is just over N, and for RW,
// 2 * 219 = 438 is just over 437.
struct RangeCase {
  const SmallKey* key;
  TIFScheme scheme;
  std::int32_t signature;
  bool valid;
};

// IFVP_RSA1 needs 0 < s < N (N = 3233); RSA2 and RW need 0 < 2s < N
// (N = 3233 and 437). RW s = 218 is in range, but t = 218^2 mod 437 = 328
// and N - t = 109 meet no residue rule.
const RangeCase kRangeCases[] = {
    {&kRSA, ifRSA1, 0, false},    {&kRSA, ifRSA1, 3233, false}, {&kRSA, ifRSA1, 5000, false},
    {&kRSA, ifRSA1, 3232, true},  {&kRSA, ifRSA1, -5, false},   {&kRSA, ifRSA2, 0, false},
    {&kRSA, ifRSA2, 1617, false}, {&kRSA, ifRSA2, 689, true},   {&kRW, ifRW, 219, false},
    {&kRW, ifRW, 0, false},       {&kRW, ifRW, 87, true},       {&kRW, ifRW, 218, false},
};

TEST(IFPrimitives, VerificationRangeChecks) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << " s " << c.signature);
    TIFPublicKey pub = SmallPublic(*c.key, c.scheme);
    MPInt s = Int(c.signature), out;
    bool valid = c.scheme == ifRSA1   ? IFVP_RSA1(pub, s, out.ref())
                 : c.scheme == ifRSA2 ? IFVP_RSA2(pub, s, out.ref())
                                      : IFVP_RW(pub, s, out.ref());
    EXPECT_EQ(valid, c.valid);
  }
  // An MPInt that was never assigned is a different case from the zero signature in the table, and
  // must also be rejected rather than read.
  MPInt none, out;
  EXPECT_FALSE(IFVP_RSA1(SmallPublic(kRSA, ifRSA1), none, out.ref()));
}

TEST(IFPrimitives, AssertionsOnWrongSchemesAndRepresentatives) {
  TIFPrivateKey rsa1 = Small(kRSA, ifRSA1, krModExp);
  TIFPrivateKey rsa2 = Small(kRSA, ifRSA2, krModExp);
  TIFPrivateKey rw = Small(kRW, ifRW, krCRT);
  // 12 meets the congruence rule, so with it only the scheme can be at fault; 13 breaks the rule
  // under a matching scheme.
  MPInt twelve = Int(12), thirteen = Int(13), s;
  EXPECT_IF_ASSERTION(IFSP_RSA1(rsa2, twelve, s.ref()), "Not a RSA1 key");
  EXPECT_IF_ASSERTION(IFSP_RSA2(rsa1, twelve, s.ref()), "Not a RSA2 key");
  EXPECT_IF_ASSERTION(IFSP_RW(rsa1, twelve, s.ref()), "Not a RW key");
  EXPECT_IF_ASSERTION(IFVP_RSA1(SmallPublic(kRSA, ifRSA2), twelve, s.ref()), "Not a RSA1 key");
  EXPECT_IF_ASSERTION(IFVP_RSA2(SmallPublic(kRSA, ifRSA1), twelve, s.ref()), "Not a RSA2 key");
  EXPECT_IF_ASSERTION(IFVP_RW(SmallPublic(kRSA, ifRSA1), twelve, s.ref()), "Not a RW key");
  EXPECT_IF_ASSERTION(IFSP_RSA2(rsa2, thirteen, s.ref()),
                      "IFSP_RSA2: Message must be congruent to 12 (mod 16)");
  EXPECT_IF_ASSERTION(IFSP_RW(rw, thirteen, s.ref()),
                      "IFSP_RW: Message must be congruent to 12 (mod 16)");
  // External is left null, so the operation has nothing to call and must stop with an assertion.
  TIFPrivateKey external;
  external.Scheme = ifRW;
  external.Representation = krExternal;
  EXPECT_IF_ASSERTION(IFSP_RW(external, twelve, s.ref()), "Assertion failure");
}

TEST(IFPrimitives, InputNotBelowTheModulusIsRefusedInEveryRepresentation) {
  for (TIFKeyRepresentation rep : kFactoredAndPlain) {
    TIFPrivateKey key = Small(kRSA, ifRSA1, rep);
    // Starts at N itself, the smallest refused value. Modulo N, 3234 is the same as 1, so signing
    // it would give the signature of another input.
    for (std::int32_t input : {3233, 3234, 100000}) {
      MPInt i = Int(input), s;
      EXPECT_IF_ASSERTION(IFPrivateOperation(key, i, s.ref()),
                          "Input must be smaller than the modulus");
      EXPECT_FALSE(s) << "no signature for " << input;
    }
  }
}

// Stands in for a key held elsewhere whose every operation reports failure by returning false.
class FailingKey : public TExternalPrivateKey {
 public:
  // 12 bits is the length of 3233, which lies between 2048 and 4095.
  std::uint32_t ModulusBits() override { return 12; }
  bool PrivateOperation(PMPInteger, PMPInteger&) override { return false; }
  bool SignMessage(const void*, std::size_t, std::size_t&, void*, std::uint8_t, THashAlgorithm,
                   THashAlgorithm) override {
    return false;
  }
  bool SignDigest(const void*, std::size_t, std::size_t&, void*, bool, std::uint8_t, THashAlgorithm,
                  THashAlgorithm) override {
    return false;
  }
};

TEST(IFPrimitives, FailedExternalOperationIsAnError) {
  TIFPrivateKey key;
  // Scheme keeps its default, which has to pass the scheme check in IFSP_RSA1 for the call to
  // reach External.
  key.Representation = krExternal;
  key.External = std::make_shared<FailingKey>();
  MPInt i = Int(65), s;
  try {
    IFSP_RSA1(key, i, s.ref());
    ADD_FAILURE() << "no error";
  } catch (const EAssertionFailed&) {
    // Handlers are tried in order, so this one must precede the one for Exception, or an assertion
    // could be taken for the expected error.
    ADD_FAILURE() << "an error, not an assertion, was expected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Private key operation failed");
  }
}

TEST(IFPrimitives, KeyClearReleasesEveryInteger) {
  // Taken before any key exists, so the later count must fall back to exactly this number.
  const std::uint32_t before = TMPPoolInspector::SlotsInUse(GlobalMPPool());
  TIFPrivateKey key = Small(kRSA, ifRSA1, krCRT);
  TIFPublicKey pub = SmallPublic(kRSA, ifRSA1);
  IFPrivateKeyClear(key);
  IFPublicKeyClear(pub);
  EXPECT_FALSE(key.P || key.QInv || pub.N || pub.E);
  // Both keys are still in scope, so the slots must have been released by the clear calls and not
  // by destructors. The count also covers Q, DP and DQ, which the line above does not look at.
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(GlobalMPPool()), before);
}

}  // namespace
}  // namespace halvex::if_test
