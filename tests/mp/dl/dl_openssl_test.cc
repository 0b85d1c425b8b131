// Cross-signing with OpenSSL: our DSA signatures verify there and
// OpenSSL's verify here, for DSA 1024/160, 2048/224, 2048/256 and
// 3072/256.
#include <openssl/core_names.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/mp/mp_test_support.h"
#include "tests/mp/openssl_signing.h"
#include "toolkit/mp/dl/dl_schemes.h"

namespace halvex {
namespace {

using test::BNParam;
using test::OpenSSLSign;
using test::OpenSSLVerify;
using test::PKey;

struct DsaCase {
  const char* file;
  THashAlgorithm hash;
};
// googletest finds this overload by argument-dependent lookup when it reports a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const DsaCase& c, std::ostream* os) {
  *os << c.file << " hash " << static_cast<int>(c.hash);
}

class DsaCross : public ::testing::TestWithParam<DsaCase> {};

TEST_P(DsaCross, SignaturesVerifyBothWays) {
  PKey key = test::ReadPemPrivateKey(
      test::ReadFile(test::FixturePath(std::string("mp/dl/") + GetParam().file)));
  ASSERT_TRUE(key);
  TDLPrivateKey priv;
  TDLPublicKey pub;
  priv.Scheme = pub.Scheme = dlDSAEMSA1;
  priv.Params.P = BNParam(key.get(), OSSL_PKEY_PARAM_FFC_P);
  priv.Params.Q = BNParam(key.get(), OSSL_PKEY_PARAM_FFC_Q);
  priv.Params.G = BNParam(key.get(), OSSL_PKEY_PARAM_FFC_G);
  priv.X = BNParam(key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  // Copies P, Q and G, so they must be filled in first. Y comes from the key file and is not
  // computed from X.
  DLDomainParametersCopy(priv.Params, pub.Params);
  pub.Y = BNParam(key.get(), OSSL_PKEY_PARAM_PUB_KEY);
  test::SeededRandom random(17);
  for (int i = 0; i < 4; ++i) {
    const std::string msg = "dsa cross " + std::to_string(i);
    // With a 256-bit q a DER signature takes at most 2 + 2 * (2 + 33) = 72 bytes. The length
    // varies with r and s, so the returned len, not the buffer size, bounds what OpenSSL is given.
    std::uint8_t sig[80];
    const std::size_t len = DLSSASignatureGeneration(priv, msg.data(), msg.size(), sizeof sig, sig,
                                                     true, GetParam().hash);
    EXPECT_TRUE(OpenSSLVerify(key.get(), GetParam().hash, msg,
                              std::string(reinterpret_cast<char*>(sig), len)));
    const std::string theirs = OpenSSLSign(key.get(), GetParam().hash, msg);
    EXPECT_TRUE(DLSSASignatureVerification(pub, msg.data(), msg.size(), GetParam().hash, true,
                                           theirs.size(), theirs.data()));
    std::string tampered = theirs;
    // The last byte belongs to s: flipping its low bit leaves the DER structure intact, so the
    // refusal has to come from the signature equation and not from the parser.
    tampered[tampered.size() - 1] ^= 1;
    EXPECT_FALSE(DLSSASignatureVerification(pub, msg.data(), msg.size(), GetParam().hash, true,
                                            tampered.size(), tampered.data()));
  }
}

// SHA-256 with the 160-bit q covers a digest longer than q, of which DSA uses the leftmost 160
// bits.
INSTANTIATE_TEST_SUITE_P(Fixtures, DsaCross,
                         ::testing::Values(DsaCase{"dsa_1024_160.pem", haSHA1},
                                           DsaCase{"dsa_1024_160.pem", haSHA256},
                                           DsaCase{"dsa_2048_224.pem", haSHA224},
                                           DsaCase{"dsa_2048_256.pem", haSHA256},
                                           DsaCase{"dsa_3072_256.pem", haSHA256}));

}  // namespace
}  // namespace halvex
