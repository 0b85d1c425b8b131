// Private keys whose values disagree: IFPrivateKeyProblem names what is
// wrong, and a key that carries E refuses to give out a signature that
// does not verify (one that would reveal a prime: gcd(S^E - I, N) = P).
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

// The fixture key in the CRT form with one component changed.
TIFPrivateKey Changed(const Components& c, const std::string& name, const std::string& hex) {
  Components changed = c;
  changed[name] = hex;
  TIFPrivateKey key = PrivateKey(changed, ifRSA1, krCRT);
  key.N = HexInt(c.at("n"));
  key.D = HexInt(changed.at("d"));
  return key;
}

std::string PlusOne(const std::string& hex) {
  MPInt x = HexInt(hex);
  MPAddWord(x.ref(), 1);
  return IntHex(x);
}

TEST(IFKeyCheck, ConsistentKeysPassInEveryRepresentation) {
  for (const char* name : {"rsa1024.txt", "rsa2048.txt", "rsa1025.txt", "rw1024.txt"}) {
    const Components c = ReadComponents(name);
    for (TIFKeyRepresentation rep : {krModExp, krCRT, krPrimes}) {
      SCOPED_TRACE(std::string(name) + " representation " + std::to_string(rep));
      EXPECT_EQ(IFPrivateKeyProblem(PrivateKey(c, ifRSA1, rep)), "");
    }
  }
}

TEST(IFKeyCheck, InconsistentKeysAreNamed) {
  const Components c = ReadComponents("rsa2048.txt");
  const struct {
    const char* name;
    std::string hex;
    const char* problem;
  } cases[] = {
      {"qinv", "0", "QInv is not between 0 and P"},
      {"qinv", PlusOne(c.at("qinv")), "QInv is not the inverse of Q modulo P"},
      {"dq", PlusOne(c.at("dq")), "DQ is not D mod (Q - 1)"},
      {"dp", PlusOne(c.at("dp")), "DP is not D mod (P - 1)"},
      {"dp", "0", "DP is not between 0 and P - 1"},
      {"p", PlusOne(c.at("p")), "P and Q must be odd primes"},
      {"q", PlusOne(PlusOne(c.at("q"))), "P and Q do not multiply to the modulus N"},
      // D wrong in the same way as DP and DQ: only E shows it.
      {"e", "3", "DP is not the private exponent of E modulo P - 1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " = " + k.hex);
    EXPECT_EQ(IFPrivateKeyProblem(Changed(c, k.name, k.hex)), k.problem);
  }
  // D = DP = DQ = 0, the key that signs every message as 1.
  Components zero = c;
  zero["d"] = zero["dp"] = zero["dq"] = "0";
  EXPECT_EQ(IFPrivateKeyProblem(PrivateKey(zero, ifRSA1, krCRT)), "DP is not between 0 and P - 1");
  EXPECT_EQ(IFPrivateKeyProblem(PrivateKey(zero, ifRSA1, krPrimes)), "D is zero");
  EXPECT_EQ(IFPrivateKeyProblem(PrivateKey(zero, ifRSA1, krModExp)), "D is not between 0 and N");
  Components other_e = c;
  other_e["e"] = "3";
  EXPECT_EQ(IFPrivateKeyProblem(PrivateKey(other_e, ifRSA1, krPrimes)),
            "D is not the private exponent of E");
}

// The keys the loaders would refuse, signed with directly: each signature
// is checked with E and fails instead of leaving; the buffer is untouched.
TEST(IFKeyCheck, SignaturesThatDoNotVerifyNeverLeaveTheSigner) {
  const Components c = ReadComponents("rsa2048.txt");
  Components zero = c;
  zero["dp"] = zero["dq"] = "0";
  const TIFPrivateKey keys[] = {Changed(c, "qinv", "0"), Changed(c, "dq", PlusOne(c.at("dq"))),
                                PrivateKey(zero, ifRSA1, krCRT)};
  const Bytes message = ToBytes("the message");
  for (const TIFPrivateKey& key : keys) {
    for (TIFEncoding encoding : {ieEMSA3, ieEMSA4}) {
      SeededRandom random(1);
      Bytes signature(256, 0xA5);
      try {
        IFSSASignatureGeneration(key, message.data(), message.size(), signature.size(),
                                 signature.data(), encoding, haSHA256, haSHA256);
        ADD_FAILURE() << "an inconsistent key signed";
      } catch (const EAssertionFailed&) {
        ADD_FAILURE() << "an assertion in place of the check";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Private key operation failed: the result does not verify with the public "
                  "exponent (the private key is inconsistent)");
      }
      EXPECT_EQ(signature, Bytes(256, 0xA5));
    }
  }
}

// The same check passes every consistent key: RSA1, RSA2 (X9.31) and
// Rabin-Williams, whose even E gives the input or N minus it back.
TEST(IFKeyCheck, CheckedSignaturesVerifyInEveryScheme) {
  const struct {
    const char* key;
    TIFScheme scheme;
    TIFEncoding encoding;
    THashAlgorithm hash;
  } cases[] = {
      {"rsa2048.txt", ifRSA1, ieEMSA3, haSHA256}, {"rsa2048.txt", ifRSA2, ieEMSA2, haSHA1},
      {"rw1024.txt", ifRW, ieEMSA2, haSHA1},      {"rw1024.txt", ifRW, ieEMSA4, haSHA256},
      {"rsa1025.txt", ifRSA1, ieEMSA4, haSHA256},
  };
  SeededRandom random(2);
  for (const auto& k : cases) {
    const Components c = ReadComponents(k.key);
    for (TIFKeyRepresentation rep : {krModExp, krCRT, krPrimes}) {
      SCOPED_TRACE(std::string(k.key) + " scheme " + std::to_string(k.scheme) + " rep " +
                   std::to_string(rep));
      const TIFPrivateKey key = PrivateKey(c, k.scheme, rep);
      ASSERT_TRUE(key.E);
      // Many messages, so that RW meets both Jacobi symbols and both signs.
      for (int i = 0; i < 8; ++i) {
        const Bytes message = ToBytes("message " + std::to_string(i));
        const Bytes sig = Sign(key, message, k.encoding, k.hash, k.hash);
        EXPECT_TRUE(Verify(PublicKey(c, k.scheme), message, sig, k.encoding, k.hash, k.hash));
      }
    }
  }
}

}  // namespace
}  // namespace halvex::if_test
