// RevokeCertificate over an in-memory store: the next CRL of every scope
// of the certificate's distribution points (numbered from the CA's own
// CRLs, accepted by OpenSSL with the same entries), updates of a stored
// CRL of the same scope, and the failures that must leave the stored CRLs
// untouched (unreadable entries, a refusing signer, a refusing store).
#include <openssl/x509v3.h>

#include <map>

#include "tests/common/hex.h"
#include "tests/common/seeded_random.h"
#include "tests/x509/crl/crl_test_util.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/crl_collection.h"
#include "toolkit/x509/crl/crl_create.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/crl/crl_revoke.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {
namespace {

using namespace crl_test;

const char kPart1[] = "http://crl.example.org/part1.crl";
const char kPart2[] = "http://crl.example.org/part2.crl";

class Revoking : public testing::Test {
 protected:
  static void SetUpTestSuite() { InstallCRLSigning(); }
  Revoking() {
    FStore.AddCertificate(FCA.get());
    FStore.AddCertificate(FECCA.get());
    FStore.SetHoursOffsetFromGMT((LocalNow() - UtcNow()) * 24.0);
  }
  static TKeyFile Key(const std::string& name) { return ReadKeyFile(FixtureBytes(name + ".key")); }

  // Revokes a fixture certificate with the CA found in the store.
  bool Revoke(const char* cert, std::int32_t reason, TCRLSigner& signer) {
    ASN1Ref node = LoadCert(cert);
    ASN1Ref ca;
    return RevokeCertificate(FStore, node.get(), reason, ca, signer, LocalNow() + 30, 0, "");
  }
  // The stored CRL of scope URI and its entries; nullptr when none.
  TASN1Struct* CRLOf(const char* uri) {
    for (std::int32_t i = 0; i < FStore.CRLCount(); ++i) {
      TX509issuingDistributionPoint scope;
      ExtractIssuingDistributionPoint(FStore.CRLs(i), scope);
      if (scope.distributionPoint.Tag == 0 &&
          scope.distributionPoint.fullName[0].uniformResourceIdentifier == uri)
        return FStore.CRLs(i);
    }
    return nullptr;
  }

  test::SeededRandomSource FRandom;
  ASN1Ref FCA = LoadCert("ca_rsa");
  ASN1Ref FECCA = LoadCert("ca_ec");
  TCRLCollection FStore;
  TPrivateKeyCRLSigner FSigner{Key("ca_rsa"), haSHA256};
};

// OpenSSL's reading of a CRL of ca_rsa: verified, and the reasons of its
// entries by serial.
std::map<std::string, long> OpenSslEntries(TASN1Struct* crl) {
  X509CRLPtr ossl = OpenSslCRL(crl->EncodeToString());
  X509Ptr ca = OpenSslCertificate(FixtureBytes("ca_rsa.der"));
  EXPECT_EQ(X509_CRL_verify(ossl.get(), X509_get0_pubkey(ca.get())), 1);
  std::map<std::string, long> reasons;
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(ossl.get());
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    X509_REVOKED* r = sk_X509_REVOKED_value(revoked, i);
    auto* reason = static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
    reasons[test::BytesToHex(MagnitudeOf(X509_REVOKED_get0_serialNumber(r)))] =
        ASN1_ENUMERATED_get(reason);
    ASN1_ENUMERATED_free(reason);
  }
  return reasons;
}

TEST_F(Revoking, EachScopeGetsItsNextCRL) {
  // CRLs already stored: ca_rsa's number 2^152 and another CA's number
  // 1000, which does not count for ca_rsa's numbering.
  FStore.LoadCRL(LoadCRL("rsa_pss").get());
  ASN1Ref other;
  CreateCRL(other, FECCA.get(), {}, {}, TCRLNumber::Of(1000), TCRLNumber::Of(1000), 0, 0);
  TCertificateList other_list(nullptr, other.get());
  TCertificate ec_ca(nullptr, FECCA.get());
  TPrivateKeyCRLSigner ec_signer(Key("ca_ec"), haSHA256);
  ASSERT_TRUE(ec_signer.SignCRL(other_list, ec_ca));
  FStore.LoadCRL(other.get());
  const TCRLNumber first = ExtractCRLNumber(LoadCRL("rsa_pss").get()).Next();

  // leaf_dp1 names part1 for keyCompromise and cACompromise.
  ASSERT_TRUE(Revoke("leaf_dp1", 1, FSigner));
  ASSERT_EQ(FStore.CRLCount(), 3);
  TASN1Struct* part1 = CRLOf(kPart1);
  ASSERT_NE(part1, nullptr);
  EXPECT_EQ(ExtractCRLNumber(part1), first);
  EXPECT_FALSE(ExtractBaseCRLNumber(part1).Present());
  TX509issuingDistributionPoint scope;
  ASSERT_EQ(ExtractIssuingDistributionPoint(part1, scope), 0);
  EXPECT_EQ(scope.onlySomeReasons, 0x60);
  EXPECT_EQ(OpenSslEntries(part1), (std::map<std::string, long>{{"3001", 1}}));
  TX509RevokedCertificate entry;
  ASSERT_EQ(ExtractRevokedCertificate(part1, 0, entry), 0);
  EXPECT_NEAR(entry.RevocationDate, UtcNow(), 1.0 / 24);
  TDateTime this_update = 0, next_update = 0;
  ASSERT_EQ(ExtractCRLUpdates(part1, this_update, next_update), 0);
  EXPECT_NEAR(next_update - this_update, 30, 1.0 / 24);

  // Again with cACompromise: the stored CRL of that scope is followed by
  // one with the entry replaced and the next number.
  ASSERT_TRUE(Revoke("leaf_dp1", 2, FSigner));
  EXPECT_EQ(FStore.CRLCount(), 3);
  part1 = CRLOf(kPart1);
  EXPECT_EQ(ExtractCRLNumber(part1), first.Next());
  EXPECT_EQ(OpenSslEntries(part1), (std::map<std::string, long>{{"3001", 2}}));

  // leaf_dp2: part1 for keyCompromise only (a scope of its own), part2
  // for every reason.
  ASSERT_TRUE(Revoke("leaf_dp2", 4, FSigner));  // superseded: part2 alone
  EXPECT_EQ(FStore.CRLCount(), 4);
  EXPECT_EQ(OpenSslEntries(CRLOf(kPart2)), (std::map<std::string, long>{{"3002", 4}}));
  ASSERT_TRUE(Revoke("leaf_dp2", 1, FSigner));
  EXPECT_EQ(FStore.CRLCount(), 5);
  EXPECT_EQ(OpenSslEntries(CRLOf(kPart2)), (std::map<std::string, long>{{"3002", 1}}));
  EXPECT_EQ(ExtractCRLNumber(CRLOf(kPart2)), first.Next().Next().Next().Next());
  EXPECT_EQ(OpenSslEntries(CRLOf(kPart1)), (std::map<std::string, long>{{"3001", 2}}));
  EXPECT_EQ(FStore.Changed().size(), 5u);

  // Without distribution points, or for a reason none of them covers,
  // nothing happens.
  EXPECT_FALSE(Revoke("leaf_good", 1, FSigner));
  EXPECT_FALSE(Revoke("leaf_dp1", 4, FSigner));
  EXPECT_EQ(FStore.Changed().size(), 5u);
}

TEST_F(Revoking, DeltaCRLsKeepTheirBase) {
  // A stored delta CRL of part2's scope: the next one is a delta of the
  // same base.
  TX509issuingDistributionPoint part2;
  part2.distributionPoint.Tag = 0;
  part2.distributionPoint.fullName.emplace_back().Tag = 6;
  part2.distributionPoint.fullName[0].uniformResourceIdentifier = kPart2;
  ASN1Ref delta;
  CreateCRL(delta, FCA.get(), {}, part2, TCRLNumber::Of(5), TCRLNumber::Of(7), 0, 0);
  TCertificateList list(nullptr, delta.get());
  TCertificate ca(nullptr, FCA.get());
  ASSERT_TRUE(FSigner.SignCRL(list, ca));
  FStore.LoadCRL(delta.get());
  ASSERT_TRUE(Revoke("leaf_dp2", 5, FSigner));
  ASSERT_EQ(FStore.CRLCount(), 1);
  EXPECT_EQ(ExtractCRLNumber(FStore.CRLs(0)), TCRLNumber::Of(8));
  EXPECT_EQ(ExtractBaseCRLNumber(FStore.CRLs(0)), TCRLNumber::Of(5));
  EXPECT_EQ(OpenSslEntries(FStore.CRLs(0)), (std::map<std::string, long>{{"3002", 5}}));
}

// A signer that refuses after a number of signatures.
class TRefusingSigner : public TCRLSigner {
 public:
  TRefusingSigner(TCRLSigner& inner, int allowed) : FInner(inner), FAllowed(allowed) {}
  bool SignCRL(TCertificateList& crl, TCertificate& ca) override {
    return FAllowed-- > 0 && FInner.SignCRL(crl, ca);
  }

 private:
  TCRLSigner& FInner;
  int FAllowed;
};

TEST_F(Revoking, FailuresLeaveTheStoredCRLsUntouched) {
  // A stored CRL of the default scope whose second entry does not read:
  // its revocations would be lost in a replacement.
  ASN1Ref bad = LoadCRL("fault_bad_entry");
  FStore.LoadCRL(bad.get());
  const std::string before = bad->EncodeToString();
  TRevocation revocation;
  ASN1Ref cert = LoadCert("leaf_good");
  revocation.Cert = cert.get();
  revocation.Reason = 1;
  revocation.Now = UtcNow();
  EXPECT_FALSE(IssueRevocationCRLs(FStore, revocation, FCA.get(), FSigner, {{}}));
  EXPECT_EQ(FStore.CRLCount(), 1);
  EXPECT_EQ(FStore.CRLs(0)->EncodeToString(), before);
  EXPECT_TRUE(FStore.Changed().empty());

  // leaf_dp2 revoked for keyCompromise needs two CRLs; a signer that fails
  // on the second leaves both unstored.
  TRefusingSigner once(FSigner, 1);
  EXPECT_FALSE(Revoke("leaf_dp2", 1, once));
  TRefusingSigner never(FSigner, 0);
  EXPECT_FALSE(Revoke("leaf_dp1", 1, never));
  EXPECT_EQ(FStore.CRLCount(), 1);
  EXPECT_TRUE(FStore.Changed().empty());

  // A store that refuses: a CRL signed by another key is not taken.
  TPrivateKeyCRLSigner wrong_key(Key("ca_nocrlsign"), haSHA256);
  EXPECT_FALSE(Revoke("leaf_dp1", 1, wrong_key));
  EXPECT_TRUE(FStore.Changed().empty());
}

TEST_F(Revoking, AssertionsNameTheUnit) {
  const auto expect_assertion = [&](TASN1Struct* cert, ASN1Ref ca, TRevocationStore& store) {
    try {
      RevokeCertificate(store, cert, 1, ca, FSigner, 0, 0, "");
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Unit(), "MpX509");
    }
  };
  ASN1Ref no_serial = Decode(Seq({Seq({Tlv(0xA0, Hex("020102"))})}));
  expect_assertion(no_serial.get(), FCA, FStore);
  TCRLCollection empty;
  expect_assertion(LoadCert("leaf_dp1").get(), {}, empty);  // no CA to be found
  expect_assertion(nullptr, {}, FStore);
  // Without a certificate the CA's own distribution points count: it has none.
  ASN1Ref ca = FCA;
  EXPECT_FALSE(RevokeCertificate(FStore, nullptr, 1, ca, FSigner, 0, 0, ""));
}

}  // namespace
}  // namespace halvex
