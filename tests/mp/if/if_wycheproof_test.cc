// The wycheproof vectors for RSASSA-PKCS1-v1_5 and RSASSA-PSS (2048-bit,
// SHA-256): "valid" must verify, "invalid" must not, "acceptable" is
// recorded either way.
#include "tests/common/wycheproof.h"
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

TIFPublicKey KeyOf(const test::Json& group) {
  TIFPublicKey key;
  key.Scheme = ifRSA1;
  std::string n = group["publicKey"]["modulus"].str(),
              e = group["publicKey"]["publicExponent"].str();
  for (auto& ch : n) ch = char(std::toupper(ch));
  for (auto& ch : e) ch = char(std::toupper(ch));
  key.N = HexInt(n);
  key.E = HexInt(e);
  return key;
}

struct Expectation {
  int valid = 0, invalid = 0, acceptable = 0;
};

Expectation RunFile(const std::string& file, TIFEncoding encoding, std::size_t expected_cases) {
  const test::WycheproofFile vectors(file);
  EXPECT_EQ(vectors.Cases().size(), expected_cases) << "cases read from " << file;
  Expectation seen;
  for (const test::Json& group : vectors.Groups()) {
    TIFPublicKey key = KeyOf(group);
    for (const test::WycheproofCase& c : test::WycheproofCase::Of(group)) {
      SCOPED_TRACE(testing::Message() << file << " tcId " << c.Id() << " " << c.Comment());
      const Bytes msg = FromHex(c.Field("msg")), sig = FromHex(c.Field("sig"));
      bool verified = false;
      EXPECT_NO_THROW(verified = Verify(key, msg, sig, encoding, haSHA256, haSHA256));
      if (c.Result() == "valid") {
        EXPECT_TRUE(verified);
        ++seen.valid;
      } else if (c.Result() == "invalid") {
        EXPECT_FALSE(verified);
        ++seen.invalid;
      } else {
        EXPECT_EQ(c.Result(), "acceptable");
        ++seen.acceptable;
        testing::Test::RecordProperty("acceptable_" + std::to_string(c.Id()),
                                      verified ? "accepted" : "rejected");
      }
    }
  }
  return seen;
}

TEST(Wycheproof, RsaPkcs1Sha256) {
  // tcId 8 (DigestInfo without the NULL parameters) is "acceptable"; the
  // strict block comparison rejects it.
  const Expectation seen = RunFile("rsa_signature_2048_sha256_test.json", ieEMSA3, 259);
  EXPECT_EQ(seen.valid, 9);
  EXPECT_EQ(seen.acceptable, 1);
}

TEST(Wycheproof, RsaPssSha256Mgf1Salt32) {
  // Salt length 32 = the digest length and trailer BC: exactly what EMSA4
  // produces for SHA-256.
  const Expectation seen = RunFile("rsa_pss_2048_sha256_mgf1_32_test.json", ieEMSA4, 108);
  EXPECT_EQ(seen.valid, 63);
  EXPECT_EQ(seen.invalid, 45);
}

}  // namespace
}  // namespace halvex::if_test
