// The wycheproof vectors for RSASSA-PKCS1-v1_5 and RSASSA-PSS (2048-bit,
// SHA-256): "valid" must verify, "invalid" must not, "acceptable" is
// recorded either way.
#include <sstream>

#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

struct VectorCase {
  std::string modulus, exponent;  // of the group the case belongs to
  int id = 0;
  std::string comment, msg, sig, result;
};

// The string value of the field that starts at `at` ("name": "value").
std::string StringValue(const std::string& text, std::size_t at) {
  const std::size_t colon = text.find(':', at);
  const std::size_t open = text.find('"', colon);
  return text.substr(open + 1, text.find('"', open + 1) - open - 1);
}

// Walks the file in order: a group's "modulus" and "publicExponent" come
// before its "tests"; each case object starts with "tcId". Not a JSON
// parser, just enough for these flat files.
std::vector<VectorCase> ReadCases(const std::string& file) {
  std::ifstream in(std::string(VELLMARK_SHARED_DIR) + "/vectors/wycheproof/" + file);
  if (!in) throw std::runtime_error("cannot open " + file);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<VectorCase> cases;
  std::string modulus, exponent;
  for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
    const std::size_t end = text.find('"', at + 1);
    const std::string name = text.substr(at + 1, end - at - 1);
    if (name == "modulus") modulus = StringValue(text, end);
    if (name == "publicExponent") exponent = StringValue(text, end);
    if (name == "tcId") {
      VectorCase c;
      c.modulus = modulus;
      c.exponent = exponent;
      c.id = std::stoi(text.substr(text.find(':', end) + 1));
      const std::size_t close = text.find('}', end);
      for (const char* field : {"comment", "msg", "sig", "result"}) {
        const std::size_t f = text.find(std::string("\"") + field + "\"", end);
        if (f == std::string::npos || f > close) continue;
        const std::string value = StringValue(text, f + std::string(field).size() + 2);
        if (std::string(field) == "comment") c.comment = value;
        if (std::string(field) == "msg") c.msg = value;
        if (std::string(field) == "sig") c.sig = value;
        if (std::string(field) == "result") c.result = value;
      }
      cases.push_back(c);
      at = close;
    }
    if (name != "tcId") at = end;
  }
  return cases;
}

TIFPublicKey KeyOf(const VectorCase& c) {
  TIFPublicKey key;
  key.Scheme = ifRSA1;
  std::string n = c.modulus, e = c.exponent;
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
  const std::vector<VectorCase> cases = ReadCases(file);
  EXPECT_EQ(cases.size(), expected_cases) << "cases read from " << file;
  Expectation seen;
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << file << " tcId " << c.id << " " << c.comment);
    TIFPublicKey key = KeyOf(c);
    const Bytes msg = FromHex(c.msg), sig = FromHex(c.sig);
    bool verified = false;
    EXPECT_NO_THROW(verified = Verify(key, msg, sig, encoding, haSHA256, haSHA256));
    if (c.result == "valid") {
      EXPECT_TRUE(verified);
      ++seen.valid;
    } else if (c.result == "invalid") {
      EXPECT_FALSE(verified);
      ++seen.invalid;
    } else {
      EXPECT_EQ(c.result, "acceptable");
      ++seen.acceptable;
      testing::Test::RecordProperty("acceptable_" + std::to_string(c.id),
                                    verified ? "accepted" : "rejected");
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
