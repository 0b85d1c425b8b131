// AddCertificate's verdicts on chains made by openssl: valid chains of
// depth 1 to 4 for every key type, and each check of the chain walk
// failing on its own.
#include <functional>

#include "tests/x509/store/store_test_util.h"

namespace halvex {
namespace {

using namespace store_test;

TEST(AddCertificate, ValidChainsOfDepthOneToFourForEveryKeyType) {
  for (const char* kind : {"rsa", "ec256", "ec384", "dsa"}) {
    SCOPED_TRACE(kind);
    const std::string k = kind;
    // A new store for each key type, so the positions start again at 0.
    TTestStore store;
    // Neither a position nor the -1 of a refusal, so a passing check of index shows that Add wrote
    // to it.
    std::int32_t index = -2;
    // The two flags are explicit trust and then leave to be expired.
    EXPECT_EQ(Add(store, k + "_root", false, false, &index), crcCANotTrusted)
        << "a root is only an anchor when trusted explicitly";
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Add(store, k + "_root", true, false, &index), crcOK);
    EXPECT_EQ(index, 0);
    // The order matters: an issuer has to be held before the certificates it issued, so _ca1
    // precedes _leaf2 and _ca2.
    const char* chain[] = {"_leaf1", "_ca1", "_leaf2", "_ca2", "_leaf3"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Add(store, k + chain[i], false, false, &index), crcOK) << chain[i];
      // The root holds position 0, so chain[i] lands at i + 1; _leaf3, with i = 4, is looked up at
      // 5 below.
      EXPECT_EQ(index, i + 1);
    }
    EXPECT_EQ(store.CertCount(), 6);
    EXPECT_EQ(store.IndexOfCert(Cert(k + "_leaf3").get()), 5);
    EXPECT_TRUE(store.ContentsConsistent());
  }
}

TEST(AddCertificate, AnIssuerOutsideTheStoreNeedsExplicitTrust) {
  TTestStore store;
  EXPECT_EQ(Add(store, "rsa_leaf2"), crcCANotTrusted);
  // Explicitly trusted, it is an anchor and its signature is not checked.
  EXPECT_EQ(Add(store, "bad_sig_leaf", true), crcOK);
  bool asked = false;
  // The store holds no issuer for rsa_ca1 and Add is called without explicit trust, so acceptance
  // hangs on this handler. It answers through the trust reference, and asked shows that it ran.
  store.OnCertNotTrusted = [&](TX509TrustedCertificates&, TASN1Struct*, bool& trust) {
    asked = true;
    trust = true;
  };
  EXPECT_EQ(Add(store, "rsa_ca1"), crcOK) << "the handler trusted it";
  EXPECT_TRUE(asked);
}

// One row of the table: the chain goes in first, then the candidate is judged. Without settings
// the store keeps its defaults. allowExpired applies to chain and candidate alike. In the
// expired_issuer row it lets expired_ca in, yet the leaf below still gets crcCAExpiredOrRevoked,
// so the flag does not excuse an expired issuer.
struct CheckCase {
  const char* name;
  std::vector<std::string> chain;  // the first explicitly trusted
  const char* candidate;
  TCertStatusCode expected;
  std::function<void(TX509TrustedCertificates&)> settings = {};
  bool allowExpired = false;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class EachCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(EachCheck, FailsOnItsOwn) {
  const CheckCase& c = GetParam();
  TTestStore store;
  // Settings come before the chain, so they are in force while the CAs are added too. Rows without
  // settings must skip the call, as calling an empty std::function throws.
  if (c.settings) c.settings(store);
  AddChain(store, c.chain, c.allowExpired);
  std::int32_t index = -2;
  const TCertStatusCode status = Add(store, c.candidate, false, c.allowExpired, &index);
  EXPECT_EQ(status, c.expected) << CertStatusName(status);
  // An accepted candidate lands right behind the chain: path0_sub, after two certificates, gets 2.
  // The cast keeps the conditional signed; with size_t the -1 would turn into a huge value.
  EXPECT_EQ(index, c.expected == crcOK ? std::int32_t(c.chain.size()) : -1);
  EXPECT_TRUE(store.ContentsConsistent());
}

// Like the two makers below, this captures by value, because the lambda runs inside a test after
// the maker has returned.
auto Least(std::int32_t bits) {
  return [bits](TX509TrustedCertificates& s) { s.SetLeastKeyBitSize(bits); };
}
// An empty list accepts any policy: pol_leaf_p3 passes with Accepted({}) and fails with
// Accepted({1}).
auto Accepted(std::vector<int> policies) {
  return [policies](TX509TrustedCertificates& s) {
    std::vector<std::string> list;
    for (int p : policies) list.push_back(Policy(p));
    s.SetAcceptedPolicies(list);
  };
}
// A required policy can be met through a mapping: map_leaf_p5 passes Required({1}) under map_ca,
// while pol_leaf_p1 under pol_ca fails Required({5}).
auto Required(std::vector<int> policies) {
  return [policies](TX509TrustedCertificates& s) {
    std::vector<std::string> list;
    for (int p : policies) list.push_back(Policy(p));
    s.SetRequiredPolicies(list);
  };
}

// The root alone, so a candidate accepted after it lands at 1.
const std::vector<std::string> kRoot = {"rsa_root"};

// Many failing rows have a passing neighbour that differs in one thing. small_leaf fails at the
// default limit and passes with Least(0); weak_leaf passes at the default and fails with
// Least(2048), so the default lies above the size of the first key and not above that of the
// second. path0_ca takes path0_sub below it, but path0_leaf, one step further down, is too deep.
INSTANTIATE_TEST_SUITE_P(
    Checks, EachCheck,
    ::testing::Values(
        CheckCase{"expired", kRoot, "expired_leaf", crcExpired},
        CheckCase{"expired_allowed", kRoot, "expired_leaf", crcOK, {}, true},
        CheckCase{"not_yet_valid", kRoot, "future_leaf", crcExpired},
        CheckCase{"wrong_issuer_name", kRoot, "other_issuer_leaf", crcCANotTrusted},
        CheckCase{"ca_false", {"rsa_root", "bc_false_ca"}, "bc_false_leaf", crcConstraintFault},
        CheckCase{
            "no_basic_constraints", {"rsa_root", "bc_none_ca"}, "bc_none_leaf", crcConstraintFault},
        CheckCase{"no_basic_constraints_but_key_cert_sign",
                  {"rsa_root", "bc_ku_ca"},
                  "bc_ku_leaf",
                  crcOK},
        CheckCase{"path_length_kept", {"rsa_root", "path0_ca"}, "path0_sub", crcOK},
        CheckCase{"path_length_exceeded",
                  {"rsa_root", "path0_ca", "path0_sub"},
                  "path0_leaf",
                  crcConstraintFault},
        CheckCase{"key_usage_without_key_cert_sign",
                  {"rsa_root", "ku_ca"},
                  "ku_leaf",
                  crcInvalidKeyUsage},
        CheckCase{"unknown_critical_extension", kRoot, "critical_leaf", crcUnsupportedExtension},
        CheckCase{"small_key", kRoot, "small_leaf", crcTooSmallKey},
        CheckCase{"small_key_taken_at_zero", kRoot, "small_leaf", crcOK, Least(0)},
        CheckCase{"key_at_the_limit", kRoot, "weak_leaf", crcOK},
        CheckCase{"key_below_a_raised_limit", kRoot, "weak_leaf", crcTooSmallKey, Least(2048)},
        CheckCase{"bad_signature", kRoot, "bad_sig_leaf", crcInvalidSignature},
        CheckCase{"expired_issuer",
                  {"rsa_root", "expired_ca"},
                  "expired_ca_leaf",
                  crcCAExpiredOrRevoked,
                  {},
                  true},
        // name constraints, permitted and excluded, for every form
        CheckCase{"permitted_ok", {"rsa_root", "nc_permit_ca"}, "nc_permit_ok", crcOK},
        CheckCase{"permitted_dn", {"rsa_root", "nc_permit_ca"}, "nc_permit_dn", crcConstraintFault},
        CheckCase{
            "permitted_dns", {"rsa_root", "nc_permit_ca"}, "nc_permit_dns", crcConstraintFault},
        CheckCase{
            "permitted_email", {"rsa_root", "nc_permit_ca"}, "nc_permit_email", crcConstraintFault},
        CheckCase{
            "permitted_uri", {"rsa_root", "nc_permit_ca"}, "nc_permit_uri", crcConstraintFault},
        CheckCase{"permitted_ip", {"rsa_root", "nc_permit_ca"}, "nc_permit_ip", crcConstraintFault},
        CheckCase{"excluded_ok", {"rsa_root", "nc_exclude_ca"}, "nc_exclude_ok", crcOK},
        CheckCase{
            "excluded_dn", {"rsa_root", "nc_exclude_ca"}, "nc_exclude_dn", crcConstraintFault},
        CheckCase{
            "excluded_dns", {"rsa_root", "nc_exclude_ca"}, "nc_exclude_dns", crcConstraintFault},
        CheckCase{"excluded_email",
                  {"rsa_root", "nc_exclude_ca"},
                  "nc_exclude_email",
                  crcConstraintFault},
        CheckCase{
            "excluded_uri", {"rsa_root", "nc_exclude_ca"}, "nc_exclude_uri", crcConstraintFault},
        CheckCase{
            "excluded_ip", {"rsa_root", "nc_exclude_ca"}, "nc_exclude_ip", crcConstraintFault},
        // policies
        CheckCase{"accepted_policy", {"rsa_root", "pol_ca"}, "pol_leaf_p1", crcOK, Accepted({1})},
        CheckCase{"accepted_any", {"rsa_root", "pol_ca"}, "pol_leaf_p3", crcOK, Accepted({})},
        // The end certificate's own policy must be among those accepted.
        CheckCase{"accepted_policy_the_leaf_lacks",
                  {"rsa_root", "pol_ca"},
                  "pol_leaf_p3",
                  crcPolicyNotAccepted,
                  Accepted({1})},
        CheckCase{"accepted_through_mapping",
                  {"rsa_root", "map_ca"},
                  "map_leaf_p5",
                  crcOK,
                  Accepted({1})},
        CheckCase{"policy_not_accepted",
                  {"rsa_root", "pol_ca"},
                  "pol_leaf_p1",
                  crcPolicyNotAccepted,
                  Accepted({9})},
        CheckCase{"required_policy", {"rsa_root", "pol_ca"}, "pol_leaf_p1", crcOK, Required({1})},
        CheckCase{"required_policy_missing",
                  {"rsa_root", "pol_ca"},
                  "pol_leaf_p3",
                  crcPolicyNotAccepted,
                  Required({1})},
        CheckCase{"required_through_mapping",
                  {"rsa_root", "map_ca"},
                  "map_leaf_p5",
                  crcOK,
                  Required({1})},
        CheckCase{"required_unmapped",
                  {"rsa_root", "pol_ca"},
                  "pol_leaf_p1",
                  crcPolicyNotAccepted,
                  Required({5})},
        CheckCase{"mapping_inhibited",
                  {"inhibit0_root", "inhibit0_ca"},
                  "inhibit0_leaf",
                  crcConstraintFault},
        CheckCase{
            "mapping_allowed_one_down", {"inhibit1_root", "inhibit1_ca"}, "inhibit1_leaf", crcOK}));

TEST(AddCertificate, ChecksInTheirOrder) {
  // A certificate that fails several checks gets the first one's status.
  TTestStore store;
  // The issuer of inhibit0_ca is not held here, so a chain walk would end in crcCANotTrusted.
  // Getting the key identifier's status instead shows which check ran first.
  AddChain(store, {"rsa_root", "map_ca"});
  EXPECT_EQ(Add(store, "inhibit0_ca"), crcDuplicateKeyIdentifier)
      << "the key identifier comes before the chain";
  // Raised only once the chain is in, so the CAs are not held to it. critical_leaf now fails two
  // checks; at the default limit, in the table above, it gets crcUnsupportedExtension.
  store.SetLeastKeyBitSize(4096);
  EXPECT_EQ(Add(store, "critical_leaf"), crcTooSmallKey) << "the key size before the extensions";
  // A limit of 0 takes the key size out of the way and explicit trust takes out the missing
  // issuer, so the status left is that of the extension.
  store.SetLeastKeyBitSize(0);
  EXPECT_EQ(Add(store, "critical_leaf", true), crcUnsupportedExtension)
      << "the extensions before trust";
}

}  // namespace
}  // namespace halvex
