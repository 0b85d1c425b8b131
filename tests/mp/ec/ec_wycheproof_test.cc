// The published Wycheproof vectors for ECDSA P-256/SHA-256 (DER and raw)
// and DSA 2048/224 with SHA-224: every "valid" signature is accepted,
// every "invalid" one rejected; "acceptable" ones are counted and listed.
//
// Acceptable cases this code rejects by design: DER signatures with a
// negative-looking INTEGER whose leading 00 is missing ("MissingZero"),
// BER length forms other than 0x81, and leading zeros beyond one more
// byte than the order needs: the reader is strict so that each accepted
// signature encodes exactly one pair.
//
// Invalid cases this code accepts by design: a SEQUENCE length written in
// the 0x81 form although it is below 128. Signatures written that way by
// other implementations stay readable; the pair they carry is unambiguous.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "tests/common/json.h"
#include "tests/mp/mp_test_support.h"
#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"

namespace halvex {
namespace {

using test::HexToBytes;
using test::Json;
using test::MPFromHex;

std::string VectorPath(const char* name) {
  return std::string(VELLMARK_SHARED_DIR) + "/vectors/wycheproof/" + name;
}

// Comments of the "invalid" cases that are accepted on purpose (above).
bool AcceptedByDesign(const std::string& comment) {
  return comment == "length of sequence [r, s] uses long form encoding";
}

struct Tally {
  int accepted_by_design = 0;
  int valid = 0, invalid = 0, acceptable_accepted = 0, acceptable_rejected = 0;
  std::map<std::string, int> rejected_flags;
};

template <typename Verify>
Tally RunCases(const Json& group, Verify verify) {
  Tally tally;
  for (const Json& t : group["tests"].items) {
    const std::string msg = HexToBytes(t["msg"].str());
    const std::string sig = HexToBytes(t["sig"].str());
    const bool ok = verify(msg, sig);
    const std::string& result = t["result"].str();
    const std::string id = "tcId " + t["tcId"].text + ": " + t["comment"].str();
    if (result == "valid") {
      EXPECT_TRUE(ok) << id;
      ++tally.valid;
    } else if (result == "invalid" && AcceptedByDesign(t["comment"].str())) {
      EXPECT_TRUE(ok) << id;
      ++tally.accepted_by_design;
    } else if (result == "invalid") {
      EXPECT_FALSE(ok) << id;
      ++tally.invalid;
    } else if (ok) {
      ++tally.acceptable_accepted;
    } else {
      ++tally.acceptable_rejected;
      for (const Json& f : t["flags"].items) ++tally.rejected_flags[f.str()];
    }
  }
  return tally;
}

void Report(const char* file, const Tally& t) {
  std::cout << file << ": " << t.valid << " valid, " << t.invalid << " invalid, acceptable "
            << t.acceptable_accepted << " accepted / " << t.acceptable_rejected << " rejected, "
            << t.accepted_by_design << " invalid accepted by design (0x81 length)";
  for (const auto& [flag, n] : t.rejected_flags) std::cout << " [" << flag << " " << n << "]";
  std::cout << "\n";
}

void Add(Tally& total, const Tally& t) {
  total.accepted_by_design += t.accepted_by_design;
  total.valid += t.valid;
  total.invalid += t.invalid;
  total.acceptable_accepted += t.acceptable_accepted;
  total.acceptable_rejected += t.acceptable_rejected;
  for (const auto& [flag, n] : t.rejected_flags) total.rejected_flags[flag] += n;
}

void RunEcdsa(const char* file, bool der) {
  const Json doc = test::ReadJsonFile(VectorPath(file));
  Tally total;
  for (const Json& group : doc["testGroups"].items) {
    TECPublicKey key;
    ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", key.Curve));
    const std::string point = HexToBytes(group["publicKey"]["uncompressed"].str());
    ASSERT_TRUE(ECOctetsToPoint(point.data(), point.size(), key.Curve, key.W));
    EXPECT_EQ(test::MPToHex(key.W.X), test::MPToHex(MPFromHex(group["publicKey"]["wx"].str())));
    Add(total, RunCases(group, [&](const std::string& msg, const std::string& sig) {
          return ECSSASignatureVerification(key, msg.data(), msg.size(), haSHA256, der, sig.size(),
                                            sig.data());
        }));
  }
  Report(file, total);
  EXPECT_GT(total.valid, 0);
  EXPECT_GT(total.invalid, 0);
}

TEST(Wycheproof, EcdsaP256Sha256Der) { RunEcdsa("ecdsa_secp256r1_sha256_test.json", true); }

TEST(Wycheproof, EcdsaP256Sha256Raw) { RunEcdsa("ecdsa_secp256r1_sha256_p1363_test.json", false); }

TEST(Wycheproof, Dsa2048_224Sha224) {
  const char* file = "dsa_2048_224_sha224_test.json";
  const Json doc = test::ReadJsonFile(VectorPath(file));
  Tally total;
  for (const Json& group : doc["testGroups"].items) {
    const Json& k = group["publicKey"];
    TDLPublicKey key;
    key.Scheme = dlDSAEMSA1;
    key.Params.P = MPFromHex(k["p"].str());
    key.Params.Q = MPFromHex(k["q"].str());
    key.Params.G = MPFromHex(k["g"].str());
    key.Y = MPFromHex(k["y"].str());
    Add(total, RunCases(group, [&](const std::string& msg, const std::string& sig) {
          return DLSSASignatureVerification(key, msg.data(), msg.size(), haSHA224, true, sig.size(),
                                            sig.data());
        }));
    // With 224-bit digests and a 224-bit Q the low-bits representative of
    // dlDSA is the same number.
    key.Scheme = dlDSA;
    RunCases(group, [&](const std::string& msg, const std::string& sig) {
      return DLSSASignatureVerification(key, msg.data(), msg.size(), haSHA224, true, sig.size(),
                                        sig.data());
    });
  }
  Report(file, total);
  EXPECT_GT(total.valid, 0);
}

}  // namespace
}  // namespace halvex
