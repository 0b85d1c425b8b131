// Issuing distribution points of the fixtures, the reasons BIT STRING of
// one octet, scope comparison (different distribution points are
// different scopes), and the scopes a certificate's distribution points
// give a revocation.
#include "toolkit/x509/crl/crl_scope.h"
#include "tests/x509/crl/crl_test_util.h"

namespace halvex {
namespace {

using namespace crl_test;

// Tag 0 selects the fullName form and tag 6 the URI form of a general name. The reference n stays
// usable because nothing else is added to fullName after it.
TX509DistributionPointName Uri(const char* uri) {
  TX509DistributionPointName name;
  name.Tag = 0;
  TX509GeneralName& n = name.fullName.emplace_back();
  n.Tag = 6;
  n.uniformResourceIdentifier = uri;
  return name;
}

const char kPart1[] = "http://crl.example.org/part1.crl";
const char kPart2[] = "http://crl.example.org/part2.crl";

TEST(CRLScope, IssuingDistributionPointsOfTheFixtures) {
  TX509issuingDistributionPoint scope;
  // The same scope variable goes through all the calls, so each extraction must also reset what
  // the previous CRL set. The comparison with a default scope further down depends on this.
  ASSERT_EQ(ExtractIssuingDistributionPoint(LoadCRL("rsa_idp_point1").get(), scope), 0);
  EXPECT_EQ(scope.distributionPoint, Uri(kPart1));
  EXPECT_TRUE(scope.onlyContainsUserCerts);
  EXPECT_FALSE(scope.onlyContainsCACerts);
  EXPECT_EQ(scope.onlySomeReasons, 0x60);  // keyCompromise, cACompromise
  EXPECT_FALSE(scope.indirectCRL);

  ASSERT_EQ(ExtractIssuingDistributionPoint(LoadCRL("rsa_idp_ca").get(), scope), 0);
  // Tag 255 stands for no distribution point at all, as 0 is already taken by fullName.
  EXPECT_EQ(scope.distributionPoint.Tag, 255);
  EXPECT_TRUE(scope.onlyContainsCACerts);
  EXPECT_TRUE(scope.indirectCRL);
  // kAllReasons marks a missing onlySomeReasons field, which is not the same as 0, where the field
  // is there but names no reason.
  EXPECT_EQ(scope.onlySomeReasons, kAllReasons);

  // No issuingDistributionPoint: the lookup's code and the defaults.
  EXPECT_EQ(ExtractIssuingDistributionPoint(LoadCRL("rsa_full").get(), scope), 1);
  EXPECT_EQ(ExtractIssuingDistributionPoint(LoadCRL("rsa_v1").get(), scope), 8);
  EXPECT_EQ(CompareDistributionPointScope(scope, TX509issuingDistributionPoint{}), 0);

  // A reasons BIT STRING of one octet names no reason (its data octet was
  // read from beyond the value before).
  ASSERT_EQ(ExtractIssuingDistributionPoint(LoadCRL("fault_reasons_one_octet").get(), scope), 0);
  EXPECT_EQ(scope.onlySomeReasons, 0);
}

// One bad field turns the result into -1 but does not end the reading: the row with tag 85 still
// delivers reasons 0x20 from the field after it. Where no reasons could be read, the kAllReasons
// default stays.
TEST(CRLScope, MalformedFieldsAreReportedAndTheOthersRead) {
  // The first data octet fills the low byte of the flags and the second the high byte, so 07 40 80
  // gives 0x8040. The leading 07 is the count of unused bits and not part of the flags.
  const struct {
    const char* why;
    std::string idp;
    int read;
    std::uint16_t reasons;
  } cases[] = {
      {"two data octets", Seq({Tlv(0x83, Hex("07 40 80"))}), 0, 0x8040},
      {"one data octet", Seq({Tlv(0x83, Hex("05 20"))}), 0, 0x20},
      {"wrapped", Seq({Tlv(0xA3, Tlv(0x03, Hex("05 20")))}), 0, 0x20},
      {"empty BIT STRING", Seq({Tlv(0x83, "")}), -1, kAllReasons},
      {"onlyContainsAttributeCerts", Seq({Tlv(0x85, Hex("FF")), Tlv(0x83, Hex("05 20"))}), -1,
       0x20},
      {"flag of two octets", Seq({Tlv(0x81, Hex("FFFF")), Tlv(0x83, Hex("05 20"))}), -1, 0x20},
      {"universal field", Seq({Hex("0101FF")}), -1, kAllReasons},
      {"not a SEQUENCE", Tlv(0x31, ""), -1, kAllReasons},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASN1Ref crl = Decode(CRLWith("", Extension("2.5.29.28", true, c.idp)));
    TX509issuingDistributionPoint scope;
    EXPECT_EQ(ExtractIssuingDistributionPoint(crl.get(), scope), c.read);
    EXPECT_EQ(scope.onlySomeReasons, c.reasons);
  }
}

// The result is not an ordering. 0 means the same scope, 1 means that a differs from b only by
// covering fewer reasons, and -1 covers everything else, so swapping the narrower pair turns 1
// into -1.
TEST(CRLScope, ComparisonTable) {
  TX509issuingDistributionPoint all, key_only, part1, part1_key, part2, indirect, users, cas;
  key_only.onlySomeReasons = 0x40;
  part1.distributionPoint = Uri(kPart1);
  // The copy has to follow the assignment of part1's distribution point, or part1_key would have
  // none and its row would compare different points.
  part1_key = part1;
  part1_key.onlySomeReasons = 0x40;
  part2.distributionPoint = Uri(kPart2);
  indirect.indirectCRL = true;
  users.onlyContainsUserCerts = true;
  cas.onlyContainsCACerts = true;
  TX509issuingDistributionPoint marker_bits = all;  // every reason written out
  marker_bits.onlySomeReasons = kValidReasons;
  TX509issuingDistributionPoint unused_bit = key_only;  // the "unused" bit names no reason
  // 0xC0 is 0x80, the unused bit, plus 0x40 for keyCompromise. The comparison has to ignore 0x80
  // for this scope to equal key_only.
  unused_bit.onlySomeReasons = 0xC0;
  const struct {
    const char* why;
    // The rows refer to the scopes above instead of copying them, so those variables must stay
    // alive while the table is used.
    const TX509issuingDistributionPoint& a;
    const TX509issuingDistributionPoint& b;
    int expected;
  } cases[] = {
      {"same", all, all, 0},
      {"narrower reasons", key_only, all, 1},
      {"wider reasons", all, key_only, -1},
      {"the marker is every reason", all, marker_bits, 0},
      {"a bit that names no reason", unused_bit, key_only, 0},
      {"other distribution point", part1, part2, -1},
      {"a distribution point and none", part1, all, -1},
      {"same point, narrower", part1_key, part1, 1},
      {"indirect and direct", indirect, all, -1},
      {"users only and all", users, all, -1},
      {"CAs only and users only", cas, users, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CompareDistributionPointScope(c.a, c.b), c.expected);
  }
}

TEST(CRLScope, RevocationScopesFromTheCertificatesDistributionPoints) {
  const struct {
    const char* cert;
    std::int32_t reason;
    std::vector<const char*> points;
  } cases[] = {
      {"leaf_dp1", 1, {kPart1}},  // keyCompromise
      {"leaf_dp1", 2, {kPart1}},  // cACompromise
      {"leaf_dp1", 4, {}},        // superseded: not among its reasons
      {"leaf_dp1", 0, {kPart1}},  // unspecified: every point
      {"leaf_dp2", 1, {kPart1, kPart2}},
      {"leaf_dp2", 4, {kPart2}},
      {"leaf_dp2", 9, {kPart2}},   // privilegeWithdrawn
      {"leaf_dp2", 10, {kPart2}},  // aACompromise
      {"leaf_good", 1, {}},        // no distribution points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " reason " + std::to_string(c.reason));
    TX509issuingDistributionPoints scopes;
    ASN1Ref cert = LoadCert(c.cert);
    // The return value is the number of scopes found, and a wrong count ends the test before
    // scopes is indexed below.
    ASSERT_EQ(ExtractIssuingDistributionPoints(cert.get(), ReasonFlagsOfCode(c.reason), scopes),
              std::int32_t(c.points.size()));
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(scopes[i].distributionPoint, Uri(c.points[i]));
      // A scope derived from a certificate carries just the point and its reasons; these two flags
      // stay off.
      EXPECT_FALSE(scopes[i].onlyContainsUserCerts || scopes[i].indirectCRL);
    }
  }
  // Codes and bits do not run in step. Code 1 is 0x40, but 7 is unassigned, so 9 takes the last
  // bit of the first octet, 0x01, and 10 the first bit of the second, 0x8000. Codes 0, 7 and 11
  // give no flags, and the table above shows that code 0 still selects leaf_dp1's point.
  const std::pair<std::int32_t, std::uint16_t> codes[] = {
      {0, 0},    {1, 0x40}, {2, 0x20}, {3, 0x10}, {4, 0x08},    {5, 0x04},
      {6, 0x02}, {7, 0},    {8, 0xFE}, {9, 0x01}, {10, 0x8000}, {11, 0}};
  for (const auto& [code, flags] : codes) EXPECT_EQ(ReasonFlagsOfCode(code), flags) << code;
}

}  // namespace
}  // namespace halvex
