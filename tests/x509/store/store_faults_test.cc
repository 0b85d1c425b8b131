// The faults the store guards against, each with the chain that shows it:
// issuer cycles, policy-mapping cycles, name constraints merged away or
// matched loosely, inherited parameters measured too early, certificates
// the readers raise on, TrustedCACertificates loops, and key usage or
// certificate types without a data octet.
#include "tests/common/der_builder.h"
#include "tests/x509/store/store_test_util.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/x509/cert/cert_key_usage.h"

namespace halvex {
namespace {

using namespace store_test;

// The verdict on `candidate` after the chain was added (first name
// explicitly, the others both ways as the case says).
struct FaultCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> added;  // name, explicit trust
  const char* candidate;
  TCertStatusCode expected;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, GivesItsVerdictAndEnds) {
  const FaultCase& c = GetParam();
  TTestStore store;
  for (const auto& [name, trusted] : c.added) ASSERT_EQ(Add(store, name, trusted), crcOK) << name;
  const TCertStatusCode status = Add(store, c.candidate);
  EXPECT_EQ(status, c.expected) << CertStatusName(status);
  EXPECT_TRUE(store.ContentsConsistent());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    ::testing::Values(
        // 1: two CAs that issue each other, and a key rollover pair.
        FaultCase{"issuer_cycle",
                  {{"cycle_a_by_b", true}, {"cycle_b_by_a", true}},
                  "cycle_leaf",
                  crcCANotTrusted},
        FaultCase{"rollover_cycle",
                  {{"roll_old_with_new", true}, {"roll_new_with_old", true}},
                  "roll_leaf",
                  crcCANotTrusted},
        // 2: policy mappings P2 to P2, and P1 to P2 to P1.
        FaultCase{"mapping_to_itself",
                  {{"mapcycle_root", true}, {"mapcycle_self_ca", false}},
                  "mapcycle_self_leaf",
                  crcPolicyNotAccepted},
        FaultCase{"mapping_pair",
                  {{"mapcycle_root", true}, {"mapcycle_pair_ca", false}},
                  "mapcycle_pair_leaf",
                  crcPolicyNotAccepted},
        // 4: an upper CA's permitted subtree survives a lower CA's excluded one.
        FaultCase{"merge_inside",
                  {{"rsa_root", true}, {"merge_upper_ca", false}, {"merge_lower_ca", false}},
                  "merge_ok_leaf",
                  crcOK},
        FaultCase{"merge_outside_upper",
                  {{"rsa_root", true}, {"merge_upper_ca", false}, {"merge_lower_ca", false}},
                  "merge_outside_leaf",
                  crcConstraintFault},
        FaultCase{"merge_excluded_by_lower",
                  {{"rsa_root", true}, {"merge_upper_ca", false}, {"merge_lower_ca", false}},
                  "merge_excluded_leaf",
                  crcConstraintFault},
        // 5: a DN subtree is a prefix of RDNs; every name of a form counts.
        FaultCase{"dn_prefix", {{"rsa_root", true}, {"dn_ca", false}}, "dn_ok_leaf", crcOK},
        FaultCase{"dn_lacking_an_attribute_of_the_base",
                  {{"rsa_root", true}, {"dn_ca", false}},
                  "dn_lacks_ou_leaf",
                  crcConstraintFault},
        FaultCase{"dn_second_value_of_a_type",
                  {{"rsa_root", true}, {"dn_ca", false}},
                  "dn_second_dc_leaf",
                  crcConstraintFault},
        FaultCase{"second_dns_name",
                  {{"rsa_root", true}, {"names_ca", false}},
                  "names_second_dns_leaf",
                  crcConstraintFault},
        FaultCase{"email_in_alt_names_behind_subject_email",
                  {{"rsa_root", true}, {"names_ca", false}},
                  "names_email_leaf",
                  crcConstraintFault},
        // 9: keys that inherit their parameters are measured with them.
        FaultCase{"dsa_inherited",
                  {{"x509/cert/dsa_root", true}, {"x509/cert/dsa_inter", false}},
                  "x509/cert/dsa_leaf",
                  crcOK},
        FaultCase{"ec_inherited",
                  {{"ec256_root", true}, {"ec256_inherit_ca", false}},
                  "ec256_inherit_leaf",
                  crcOK},
        // 10: an end entity with a path length makes the readers raise.
        FaultCase{"end_entity_path_length", {{"rsa_root", true}}, "eepath_leaf", crcSyntax},
        // 12: key usage and certificate type without a data octet: no bits.
        FaultCase{"key_usage_without_data",
                  {{"rsa_root", true}, {"empty_ku_ca", false}},
                  "empty_ku_leaf",
                  crcInvalidKeyUsage},
        FaultCase{"certificate_type_without_data",
                  {{"rsa_root", true}, {"empty_ns_ca", false}},
                  "empty_ns_leaf",
                  crcInvalidKeyUsage}));

TEST(Faults, ParameterSearchesEndOnACycle) {
  // Two DSA CAs without parameters that issue each other can only come in
  // through a store image; the searches for their parameters end.
  using test::Seq;
  using test::Tlv;
  const std::string image =
      Seq({Seq({Tlv(0xA0, Seq({})), Seq({Bytes("dsacycle_a_by_b"), Bytes("dsacycle_b_by_a")}),
                Seq({})}),
           Seq({}), Tlv(0x03, std::string(1, '\0'))});
  ASN1Ref document;
  ASN1FromString(image, document);
  TTestStore store;
  store.LoadDocument(document.get());
  ASSERT_EQ(store.CertCount(), 2);
  TDLPublicKey key;
  EXPECT_FALSE(store.FindDLParameters(Cert("dsacycle_a_by_b").get(), key));
  TCertStatusCode status;
  EXPECT_EQ(store.CheckCertificate(Cert("dsacycle_a_by_b").get(), false, false, status), 0);
  EXPECT_EQ(status, crcCANotTrusted);
}

TEST(Faults, KeySizeIsMeasuredWithInheritedParameters) {
  TTestStore store;
  ASSERT_EQ(Add(store, "x509/cert/dsa_root", true), crcOK);
  store.SetLeastKeyBitSize(4096);
  EXPECT_EQ(Add(store, "x509/cert/dsa_inter"), crcTooSmallKey) << "2048 bits, not unreadable";
  store.SetLeastKeyBitSize(2048);
  EXPECT_EQ(Add(store, "x509/cert/dsa_inter"), crcOK);
  TDLPublicKey key;
  ASSERT_TRUE(store.FindDLParameters(Cert("x509/cert/dsa_inter").get(), key));
  TDLPublicKey root;
  ASSERT_TRUE(store.FindDLParameters(Cert("x509/cert/dsa_root").get(), root));
  EXPECT_EQ(MPIntToBase256(key.Params.P), MPIntToBase256(root.Params.P));
}

TEST(Faults, ACertificateTheReadersRaiseOnNeverEntersEvenTrusted) {
  TTestStore store;
  EXPECT_THROW(ExtractBasicConstraints(Cert("eepath_leaf").get()), EX509SyntaxError);
  EXPECT_EQ(Add(store, "eepath_leaf", true), crcSyntax);
  EXPECT_EQ(store.CertCount(), 0);
}

TEST(Faults, TrustedCACertificatesNeverLoop) {
  TTestStore a, b, c;
  a.SetTrustedCACertificates(&a);
  EXPECT_EQ(a.TrustedCACertificates(), nullptr) << "not itself";
  a.SetTrustedCACertificates(&b);
  b.SetTrustedCACertificates(&c);
  c.SetTrustedCACertificates(&a);
  EXPECT_EQ(c.TrustedCACertificates(), nullptr) << "not a store that leads back";
  EXPECT_EQ(b.TrustedCACertificates(), &c);
  // Issuers are found along the chain of stores.
  ASSERT_EQ(Add(c, "rsa_root", true), crcOK);
  EXPECT_EQ(Add(a, "rsa_ca1"), crcOK) << "issuer found in c through b";
  {
    TTestStore gone;
    c.SetTrustedCACertificates(&gone);
    EXPECT_EQ(c.TrustedCACertificates(), &gone);
  }
  EXPECT_EQ(c.TrustedCACertificates(), nullptr) << "a destroyed store is dropped";
}

}  // namespace
}  // namespace halvex
