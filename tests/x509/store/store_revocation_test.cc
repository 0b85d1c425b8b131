// Revocation lists in the store: AddCRL's verdicts (issuer, signature,
// numbers, deltas, scopes that stand side by side) and what stored CRLs
// revoke, on openssl-made CRLs of the store fixtures; RevokeCertificate
// through the store.
#include "tests/common/files.h"
#include "tests/x509/store/store_test_util.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_signing.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {
namespace {

using namespace store_test;

// A store holding rsa_root (trusted) and the CRLs, each taken with crcOK.
void WithCRLs(TTestStore& store, const std::vector<std::string>& crls) {
  ASSERT_EQ(Add(store, "rsa_root", true), crcOK);
  for (const std::string& crl : crls) ASSERT_EQ(AddCRL(store, crl), crcOK) << crl;
}

struct RevokedCase {
  const char* name;
  std::vector<std::string> crls;
  std::vector<std::pair<std::string, TCertStatusCode>> verdicts;
};

void PrintTo(const RevokedCase& c, std::ostream* os) { *os << c.name; }

class Revocation : public ::testing::TestWithParam<RevokedCase> {};

TEST_P(Revocation, StoredCRLsRevokeWhatTheyList) {
  const RevokedCase& c = GetParam();
  TTestStore store;
  WithCRLs(store, c.crls);
  EXPECT_EQ(store.CRLCount(), std::int32_t(c.crls.size()));
  for (const auto& [cert, verdict] : c.verdicts) EXPECT_EQ(Add(store, cert), verdict) << cert;
}

INSTANTIATE_TEST_SUITE_P(
    CRLs, Revocation,
    ::testing::Values(
        // A CRL issued by a root, the store's own anchor, counts.
        RevokedCase{"full_crl_from_the_root",
                    {"crl_full"},
                    {{"crl_leaf1", crcRevoked}, {"crl_leaf2", crcOK}}},
        RevokedCase{"delta_crl",
                    {"crl_base", "crl_delta"},
                    {{"crl_leaf2", crcRevoked}, {"crl_leaf1", crcOK}}},
        // Partitions stand side by side: two distribution points, user and
        // authority CRLs.
        RevokedCase{"distribution_points",
                    {"crl_dp_a", "crl_dp_b"},
                    {{"crl_leaf3", crcRevoked}, {"crl_leaf4", crcRevoked}, {"crl_leaf1", crcOK}}},
        RevokedCase{"user_beside_authority",
                    {"crl_user", "crl_authority"},
                    {{"crl_leaf1", crcRevoked}, {"rsa_ca1", crcRevoked}}},
        // A CRL past its nextUpdate still lists what was revoked.
        RevokedCase{"expired_crl", {"crl_expired"}, {{"crl_leaf1", crcRevoked}}},
        RevokedCase{
            "ca_revoked", {"crl_ca"}, {{"rsa_ca1", crcRevoked}, {"rsa_ca2", crcCANotTrusted}}}));

TEST(AddCRL, RefusesWhatItCannotTrust) {
  TTestStore store;
  ASSERT_EQ(Add(store, "rsa_root", true), crcOK);
  EXPECT_EQ(AddCRL(store, "crl_other"), crcCANotTrusted) << "its issuer is not held";
  EXPECT_EQ(AddCRL(store, "crl_forged"), crcInvalidSignature) << "the root's name, another key";
  EXPECT_EQ(AddCRL(store, "crl_delta"), crcBaseNotFound);
  EXPECT_EQ(store.CRLCount(), 0);
  EXPECT_EQ(Add(store, "crl_leaf1"), crcOK) << "nothing forged revokes";
  ASSERT_EQ(Add(store, "ec256_root", true), crcOK);
  EXPECT_EQ(AddCRL(store, "crl_other"), crcOK);
  EXPECT_EQ(store.CheckRevoked(Cert("crl_leaf1").get()), false)
      << "another CA's CRL does not revoke rsa_root's certificates";
  ASN1Ref list;
  EXPECT_EQ(store.GetCRLs(Cert("ec256_root").get(), list), 1);
  EXPECT_EQ(list->ItemCount(), 1);
}

TEST(AddCRL, ARevokedCAStopsItsChain) {
  TTestStore store;
  AddChain(store, {"rsa_root", "rsa_ca1"});
  ASSERT_EQ(AddCRL(store, "crl_ca"), crcOK);
  EXPECT_EQ(Add(store, "rsa_leaf2"), crcCAExpiredOrRevoked);
  EXPECT_EQ(Add(store, "rsa_ca1"), crcRevoked) << "the stored copy's verdict now";
}

struct OrderCase {
  const char* name;
  const char* first;
  const char* second;
  TCertStatusCode secondStatus;
  std::int32_t count;        // CRLs stored after both
  const char* revokedAfter;  // revoked by what is stored
  const char* notRevokedAfter;
};

TEST(AddCRL, NewerReplacesAndOlderIsSuperseded) {
  const OrderCase cases[] = {
      {"newer number replaces", "crl_full", "crl_small", crcOK, 1, "crl_leaf2", "crl_leaf1"},
      {"older number is superseded", "crl_small", "crl_full", crcSuperseeded, 1, "crl_leaf2",
       "crl_leaf1"},
      {"the same number is superseded", "crl_full", "crl_older", crcSuperseeded, 1, "crl_leaf1",
       "crl_leaf2"},
      // CRL numbers above 2^31 compare as unsigned big integers.
      {"wide number supersedes", "crl_wide", "crl_small", crcSuperseeded, 1, "crl_leaf1",
       "crl_leaf2"},
      {"wide number replaces", "crl_small", "crl_wide", crcOK, 1, "crl_leaf1", "crl_leaf2"},
      // Without numbers thisUpdate decides.
      {"numberless newer replaces", "crl_nonum_old", "crl_nonum_new", crcOK, 1, "crl_leaf2",
       "crl_leaf1"},
      {"numberless older is superseded", "crl_nonum_new", "crl_nonum_old", crcSuperseeded, 1,
       "crl_leaf2", "crl_leaf1"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestStore store;
    WithCRLs(store, {c.first});
    std::int32_t index = -2;
    EXPECT_EQ(AddCRL(store, c.second, &index), c.secondStatus);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(store.CRLCount(), c.count);
    EXPECT_TRUE(store.CheckRevoked(Cert(c.revokedAfter).get()));
    EXPECT_FALSE(store.CheckRevoked(Cert(c.notRevokedAfter).get()));
  }
}

TEST(AddCRL, TheSameCRLAgainIsItsIndex) {
  TTestStore store;
  WithCRLs(store, {"crl_dp_a", "crl_full"});
  std::int32_t index = -2;
  EXPECT_EQ(AddCRL(store, "crl_full", &index), crcOK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(store.IndexOfCRL(CRL("crl_dp_a").get()), 0);
  EXPECT_EQ(store.CRLCount(), 2);
}

TEST(IsRevoked, GivesTheEntry) {
  TTestStore store;
  WithCRLs(store, {"crl_full"});
  TX509RevokedCertificate entry;
  ASSERT_TRUE(store.IsRevoked(Cert("crl_leaf1").get(), entry));
  std::string serial;
  ExtractSerial(Cert("crl_leaf1").get(), serial);
  EXPECT_EQ(entry.Serial, serial);
  EXPECT_FALSE(store.IsRevoked(Cert("crl_leaf2").get(), entry));
}

TEST(RevokeCertificate, StoresItsCRLOnlyWhenAddCRLTakesIt) {
  InstallCRLSigning();
  TPrivateKeyCRLSigner signer(
      ReadKeyFile(test::ReadFile(test::FixturePath("x509/store/rsa_root.key"))), haSHA256);
  TTestStore store;
  ASSERT_EQ(Add(store, "rsa_root", true), crcOK);
  ASSERT_EQ(Add(store, "crl_leaf1"), crcOK);
  ASN1Ref ca;
  EXPECT_FALSE(
      store.RevokeCertificate(Cert("rsa_leaf1").get(), 1, ca, signer, LocalNow() + 30, 0, ""))
      << "no distribution points, no scope";
  ca.reset();
  ASSERT_TRUE(
      store.RevokeCertificate(Cert("crl_leaf1").get(), 1, ca, signer, LocalNow() + 30, 0, ""));
  EXPECT_EQ(store.CRLCount(), 1);
  EXPECT_EQ(Add(store, "crl_leaf1"), crcRevoked);
  // A CA certificate the store does not hold as the CRL's issuer: the
  // signed CRL is refused by AddCRL, and the revocation reports it.
  TTestStore other;
  ASSERT_EQ(Add(other, "ec256_root", true), crcOK);
  ASN1Ref rsa_root = Cert("rsa_root");
  EXPECT_FALSE(other.RevokeCertificate(Cert("crl_leaf2").get(), 1, rsa_root, signer,
                                       LocalNow() + 30, 0, ""));
  EXPECT_EQ(other.CRLCount(), 0);
}

}  // namespace
}  // namespace halvex
