// The published Wycheproof vectors for DSA 2048/224 with SHA-224 (the
// expectations are those of tests/mp/signature_vectors.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/mp/mp_test_support.h"
#include "tests/mp/signature_vectors.h"
#include "toolkit/mp/dl/dl_schemes.h"

namespace halvex {
namespace {

using test::Json;
using test::MPFromHex;

TEST(Wycheproof, Dsa2048_224Sha224) {
  const char* file = "dsa_2048_224_sha224_test.json";
  const test::WycheproofFile vectors(file);
  test::TSignatureTally total;
  for (const Json& group : vectors.Groups()) {
    const Json& k = group["publicKey"];
    TDLPublicKey key;
    key.Scheme = dlDSAEMSA1;
    key.Params.P = MPFromHex(k["p"].str());
    key.Params.Q = MPFromHex(k["q"].str());
    key.Params.G = MPFromHex(k["g"].str());
    key.Y = MPFromHex(k["y"].str());
    auto verify = [&](const std::string& msg, const std::string& sig) {
      return DLSSASignatureVerification(key, msg.data(), msg.size(), haSHA224, true, sig.size(),
                                        sig.data());
    };
    total.Add(test::RunSignatureCases(group, verify));
    // With 224-bit digests and a 224-bit Q the low-bits representative of
    // dlDSA is the same number.
    key.Scheme = dlDSA;
    test::RunSignatureCases(group, verify);
  }
  test::ReportSignatureTally(file, total);
  EXPECT_GT(total.valid, 0);
}

}  // namespace
}  // namespace halvex
