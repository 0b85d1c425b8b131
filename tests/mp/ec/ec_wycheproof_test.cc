// The published Wycheproof vectors for ECDSA P-256/SHA-256, DER and raw
// (the expectations are those of tests/mp/signature_vectors.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/mp/mp_test_support.h"
#include "tests/mp/signature_vectors.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"

namespace halvex {
namespace {

using test::Json;

// Runs one file of ECDSA vectors through ECSSASignatureVerification. Each group brings its own
// public key, which is decoded onto P-256 before the group's signature cases are tried against it,
// and the tallies of the groups add up to one total. The two tests differ just in the file and in
// the flag for DER or raw signatures.
void RunEcdsa(const char* file, bool der) {
  const test::WycheproofFile vectors(file);
  test::TSignatureTally total;
  for (const Json& group : vectors.Groups()) {
    TECPublicKey key;
    ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", key.Curve));
    const std::string point = test::HexToBytes(group["publicKey"]["uncompressed"].str());
    ASSERT_TRUE(ECOctetsToPoint(point.data(), point.size(), key.Curve, key.W));
    EXPECT_EQ(test::MPToHex(key.W.X),
              test::MPToHex(test::MPFromHex(group["publicKey"]["wx"].str())));
    total.Add(test::RunSignatureCases(group, [&](const std::string& msg, const std::string& sig) {
      return ECSSASignatureVerification(key, msg.data(), msg.size(), haSHA256, der, sig.size(),
                                        sig.data());
    }));
  }
  test::ReportSignatureTally(file, total);
  // Without these two checks, a file that yielded no cases of one kind could still pass.
  EXPECT_GT(total.valid, 0);
  EXPECT_GT(total.invalid, 0);
}

TEST(Wycheproof, EcdsaP256Sha256Der) { RunEcdsa("ecdsa_secp256r1_sha256_test.json", true); }

TEST(Wycheproof, EcdsaP256Sha256Raw) { RunEcdsa("ecdsa_secp256r1_sha256_p1363_test.json", false); }

}  // namespace
}  // namespace halvex
