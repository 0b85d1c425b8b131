// Revocation lists made by CreateCRL and signed through TCertificateList
// with every key kind, checked by OpenSSL (X509_CRL_verify, and its parse of
// entries, reasons, criticality, numbers and the issuing distribution
// point) and by our own checks; the signing rules: PrepareSigning refuses
// a CA without cRLSign, IsIssuedBy needs cRLSign, key identifiers, names
// and alternative names.
#include <openssl/x509v3.h>

#include <functional>

#include "tests/common/seeded_random.h"
#include "tests/x509/crl/crl_test_util.h"
#include "toolkit/x509/cert/cert_signing.h"
#include "toolkit/x509/crl/crl_create.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/crl/crl_signing.h"
#include "toolkit/x509/keys/key_errors.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {
namespace {

using namespace crl_test;

// InstallCRLSigning runs once, before the first test of this fixture. TEST_F builds a new object
// for each test, so every test starts with its own FRandom.
class CRLSigning : public testing::Test {
 protected:
  static void SetUpTestSuite() { InstallCRLSigning(); }
  // Certificates and keys share a base name, so Key("ca_rsa") is the private half of
  // LoadCert("ca_rsa"). Tests that need a wrong key mix the names on purpose.
  static TKeyFile Key(const std::string& name) { return ReadKeyFile(FixtureBytes(name + ".key")); }

  test::SeededRandomSource FRandom;
};

// Gives midnight of the day. The check is an EXPECT because ASSERT macros work only in functions
// that return void.
TDateTime Date(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  TDateTime t = 0;
  EXPECT_TRUE(TryEncodeDateTime(TCalendarTime{year, month, day, 0, 0, 0, 0}, t));
  return t;
}

// Three entries: keyCompromise with an invalidity date, a serial with its
// top bit set, certificateHold with a hold instruction.
TX509RevokedCertificates SomeEntries() {
  // Each entry is filled in completely before the next Add, so no reference is used after the list
  // has grown.
  TX509RevokedCertificates entries;
  TX509RevokedCertificate& key = entries.Add();
  key.Serial = Hex("1001");
  key.RevocationDate = Date(2030, 2, 3);
  key.SetReasonCode(1);
  key.SetInvalidityDate(Date(2030, 1, 1));
  TX509RevokedCertificate& high = entries.Add();
  // Serials are held as INTEGER contents. Without the leading 00, 80 FF would read as a negative
  // number.
  high.Serial = Hex("0080FF");
  high.RevocationDate = Date(2030, 2, 4);
  high.SetReasonCode(4);
  TX509RevokedCertificate& hold = entries.Add();
  hold.Serial = Hex("3001");
  hold.RevocationDate = Date(2030, 2, 5);
  hold.SetReasonCode(6);
  // This OID is the reject instruction, which the test below looks up by OpenSSL's NID.
  hold.SetHoldInstruction("1.2.840.10040.2.3");
  return entries;
}

// Each row takes the whole path: CreateCRL builds the unsigned list, the signer signs it through
// TCertificateList, and the saved bytes are then read by the toolkit's own check and by OpenSSL.
// The fields are compared with the input entries, so an encoding error that both toolkit
// directions share would still show.
TEST_F(CRLSigning, EveryKeyKindSignsWhatOpenSslVerifiesAndReadsBack) {
  TX509issuingDistributionPoint part1;
  part1.distributionPoint.Tag = 0;
  TX509GeneralName& uri = part1.distributionPoint.fullName.emplace_back();
  uri.Tag = 6;
  uri.uniformResourceIdentifier = "http://crl.example.org/part1.crl";
  // 0x60 is 0x40 for keyCompromise plus 0x20 for cACompromise.
  part1.onlySomeReasons = 0x60;
  const struct {
    const char* ca;
    THashAlgorithm hash;
    bool pss;
    bool delta;
    const char* algorithm;
  } cases[] = {
      {"ca_rsa", haSHA256, false, false, "1.2.840.113549.1.1.11"},
      {"ca_rsa", haSHA224, false, true, "1.2.840.113549.1.1.14"},
      {"ca_rsa", haSHA512, false, false, "1.2.840.113549.1.1.13"},
      {"ca_rsa", haSHA1, true, false, "1.2.840.113549.1.1.10"},
      {"ca_ec", haSHA256, false, true, "1.2.840.10045.4.3.2"},
      {"ca_ec", haSHA384, false, false, "1.2.840.10045.4.3.3"},
      {"ca_dsa", haSHA256, false, false, "2.16.840.1.101.3.4.3.2"},
  };
  const TX509RevokedCertificates entries = SomeEntries();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ca) + " " + c.algorithm);
    ASN1Ref ca_node = LoadCert(c.ca);
    ASN1Ref crl;
    // The base number comes before the CRL's own number. Base 41 with number 42 makes a delta CRL,
    // while 42 with 42 makes a full one without a deltaCRLIndicator.
    CreateCRL(crl, ca_node.get(), entries, part1, TCRLNumber::Of(c.delta ? 41 : 42),
              TCRLNumber::Of(42), Date(2031, 1, 1), Date(2030, 3, 1));
    // The wrappers are built on nodes held by crl and ca_node, which therefore stay in scope for
    // the whole row.
    TCertificateList list(nullptr, crl.get());
    TCertificate ca(nullptr, ca_node.get());
    TPrivateKeyCRLSigner signer(Key(c.ca), c.hash, c.pss);
    ASSERT_TRUE(signer.SignCRL(list, ca));
    EXPECT_TRUE(VerifySignature(list, &ca));
    // Saving comes after signing, and the result is decoded afresh, so the checks below see the
    // encoded form and not the objects in memory.
    const std::string der = list.SaveToString();
    EXPECT_EQ(CheckCRLSignature(Decode(der).get(), ca_node.get()), TSignatureCheck::kValid);

    X509CRLPtr ossl = OpenSslCRL(der);
    X509Ptr ossl_ca = OpenSslCertificate(FixtureBytes(std::string(c.ca) + ".der"));
    ASSERT_TRUE(ossl);
    // X509_CRL_verify returns 0 for a bad signature and a negative value for an error, so the
    // result must be exactly 1.
    EXPECT_EQ(X509_CRL_verify(ossl.get(), X509_get0_pubkey(ossl_ca.get())), 1);
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    // The get0 call lends pointers into the CRL, so neither is freed here.
    X509_CRL_get0_signature(ossl.get(), &signature, &algorithm);
    char oid[64];
    OBJ_obj2txt(oid, sizeof oid, algorithm->algorithm, 1);
    EXPECT_STREQ(oid, c.algorithm);
    // The OID read above is the outer one, next to the signature. This call ties it to the
    // algorithm named inside the signed part.
    EXPECT_TRUE(list.AlgorithmsAgree());
    EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(ossl.get()), X509_get_subject_name(ossl_ca.get())),
              0);

    // Numbers: cRLNumber not critical, deltaCRLIndicator critical.
    const int number_at = X509_CRL_get_ext_by_NID(ossl.get(), NID_crl_number, -1);
    // A search that finds nothing returns -1, which must not go on to X509_CRL_get_ext as an
    // index.
    ASSERT_GE(number_at, 0);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_CRL_get_ext(ossl.get(), number_at)), 0);
    auto* number = static_cast<ASN1_INTEGER*>(
        X509_CRL_get_ext_d2i(ossl.get(), NID_crl_number, nullptr, nullptr));
    EXPECT_EQ(ASN1_INTEGER_get(number), 42);
    ASN1_INTEGER_free(number);
    const int delta_at = X509_CRL_get_ext_by_NID(ossl.get(), NID_delta_crl, -1);
    // The indicator has to be missing from full CRLs as well as present in delta CRLs, so both
    // directions are checked.
    EXPECT_EQ(delta_at >= 0, c.delta);
    if (delta_at >= 0) {
      EXPECT_EQ(X509_EXTENSION_get_critical(X509_CRL_get_ext(ossl.get(), delta_at)), 1);
    }
    // The issuing distribution point, critical.
    const int idp_at = X509_CRL_get_ext_by_NID(ossl.get(), NID_issuing_distribution_point, -1);
    ASSERT_GE(idp_at, 0);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_CRL_get_ext(ossl.get(), idp_at)), 1);
    // The decoded structure belongs to the test, unlike the extension pointers from
    // X509_CRL_get_ext, and is freed after the last check on it.
    auto* idp = static_cast<ISSUING_DIST_POINT*>(
        X509_CRL_get_ext_d2i(ossl.get(), NID_issuing_distribution_point, nullptr, nullptr));
    ASSERT_NE(idp, nullptr);
    ASSERT_NE(idp->distpoint, nullptr);
    // The name is a union, and type 0 says that its fullname member is the one in use.
    EXPECT_EQ(idp->distpoint->type, 0);
    EXPECT_EQ(sk_GENERAL_NAME_num(idp->distpoint->name.fullname), 1);
    ASSERT_NE(idp->onlysomereasons, nullptr);
    // Bit 0 is the most significant bit, so 0x60, or 0110 0000, has bits 1 and 2 set and bit 3
    // clear.
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(idp->onlysomereasons, 1), 1);  // keyCompromise
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(idp->onlysomereasons, 2), 1);  // cACompromise
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(idp->onlysomereasons, 3), 0);
    ISSUING_DIST_POINT_free(idp);

    // The entries, their extensions not critical.
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(ossl.get());
    // The loop and the direct lookups of entries 0 and 2 need all three to be there. Entries are
    // matched by position, so the CRL must keep the order of the input list.
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), 3);
    for (int i = 0; i < 3; ++i) {
      X509_REVOKED* r = sk_X509_REVOKED_value(revoked, i);
      const TX509RevokedCertificate& e = entries.Items(i);
      // OpenSSL's side is a bare magnitude, so one leading zero octet is dropped from ours: 00 80
      // FF is compared as 80 FF.
      EXPECT_EQ(MagnitudeOf(X509_REVOKED_get0_serialNumber(r)),
                e.Serial.substr(e.Serial[0] == '\0' ? 1 : 0));
      EXPECT_DOUBLE_EQ(UnixSeconds(X509_REVOKED_get0_revocationDate(r)),
                       DateTimeToUnixTime(e.RevocationDate));
      auto* reason = static_cast<ASN1_ENUMERATED*>(
          X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
      // Null here means that the reason is missing or does not decode, and the next line needs a
      // real value.
      ASSERT_NE(reason, nullptr);
      EXPECT_EQ(ASN1_ENUMERATED_get(reason), e.ReasonCode());
      ASN1_ENUMERATED_free(reason);
      for (int j = 0; j < X509_REVOKED_get_ext_count(r); ++j)
        EXPECT_EQ(X509_EXTENSION_get_critical(X509_REVOKED_get_ext(r, j)), 0);
    }
    // Of the three entries the first alone has an invalidity date and the third alone a hold
    // instruction, so these are read outside the loop.
    X509_REVOKED* r = sk_X509_REVOKED_value(revoked, 0);
    auto* invalidity = static_cast<ASN1_GENERALIZEDTIME*>(
        X509_REVOKED_get_ext_d2i(r, NID_invalidity_date, nullptr, nullptr));
    ASSERT_NE(invalidity, nullptr);
    EXPECT_DOUBLE_EQ(UnixSeconds(invalidity), DateTimeToUnixTime(Date(2030, 1, 1)));
    ASN1_GENERALIZEDTIME_free(invalidity);
    auto* hold = static_cast<ASN1_OBJECT*>(X509_REVOKED_get_ext_d2i(
        sk_X509_REVOKED_value(revoked, 2), NID_hold_instruction_code, nullptr, nullptr));
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(OBJ_obj2nid(hold), NID_hold_instruction_reject);
    ASN1_OBJECT_free(hold);
  }
}

TEST_F(CRLSigning, PrepareSigningTakesTheIssuersNamesAndRefusesWithoutCRLSign) {
  TIFPrivateKey key;
  LoadIFPrivateKey(Key("ca_rsa"), key);
  ASN1Ref ca_node = LoadCert("ca_rsa");
  TCertificate ca(nullptr, ca_node.get());
  // A CRL of another issuer, without extensions: PrepareSigning makes it
  // the CA's, adds the alternative name and the key identifier, and makes
  // it version 2.
  ASN1Ref crl = Decode(CRLWith(Entry(Hex("05")), ""));
  TCertificateList list(nullptr, crl.get());
  ASSERT_TRUE(SignWithRSAKey(list, key, haSHA256, &ca));
  // The signed list is saved and decoded again, so the added extensions are looked for in the
  // bytes a reader would receive.
  ASN1Ref signed_crl = Decode(list.SaveToString());
  EXPECT_TRUE(VerifyCRLIssuedBy(signed_crl.get(), ca_node.get()));
  TX509Extension ext;
  EXPECT_EQ(FindCRLExtension(signed_crl.get(), "2.5.29.18", ext), 0);
  EXPECT_EQ(FindCRLExtension(signed_crl.get(), "2.5.29.35", ext), 0);
  X509CRLPtr ossl = OpenSslCRL(list.SaveToString());
  ASSERT_TRUE(ossl);
  // The version field counts from zero, so 1 means version 2, which a CRL needs to carry
  // extensions.
  EXPECT_EQ(X509_CRL_get_version(ossl.get()), 1);

  // Without an issuer, or with one lacking cRLSign, nothing is signed.
  EXPECT_FALSE(SignWithRSAKey(list, key, haSHA256, nullptr));
  ASN1Ref nocrlsign_node = LoadCert("ca_nocrlsign");
  TCertificate nocrlsign(nullptr, nocrlsign_node.get());
  TIFPrivateKey other;
  LoadIFPrivateKey(Key("ca_nocrlsign"), other);
  // This key does belong to the certificate passed with it, which leaves the missing cRLSign as
  // the ground for refusal.
  EXPECT_FALSE(SignWithRSAKey(list, other, haSHA256, &nocrlsign));
  // A key that is not the CA's: the signer refuses its own signature.
  TPrivateKeyCRLSigner wrong(Key("ca_nocrlsign"), haSHA256);
  EXPECT_FALSE(wrong.SignCRL(list, ca));
  TKeyFile public_only = Key("ca_rsa");
  // Relabelling the container presents the file as a public key. The signer must throw from its
  // constructor, before any CRL reaches it.
  public_only.Container = TKeyContainer::kSubjectPublicKeyInfo;
  EXPECT_THROW(TPrivateKeyCRLSigner(public_only, haSHA256), EKeyFormat);
}

// Issuance here asks for more than a matching name: the CA needs cRLSign, and a subjectAltName in
// the CA must be matched by an issuerAltName in the CRL. That is why rsa_idp_point1 is refused
// under ca_rsa while rsa_full is accepted.
TEST_F(CRLSigning, IsIssuedByNeedsCRLSignKeyIdentifiersNamesAndAlternativeNames) {
  const struct {
    const char* crl;
    const char* ca;
    bool issued;  // IsIssuedBy
  } cases[] = {
      {"rsa_full", "ca_rsa", true},
      {"rsa_base", "ca_rsa", true},
      // keyCertSign without cRLSign may not issue CRLs.
      {"nocrlsign", "ca_nocrlsign", false},
      {"rsa_full", "ca_ec", false},
      // ca_rsa has a subjectAltName, this CRL no issuerAltName.
      {"rsa_idp_point1", "ca_rsa", false},
      {"ec", "ca_ec", true},
      {"dsa", "ca_dsa", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.crl) + " by " + c.ca);
    ASN1Ref crl = LoadCRL(c.crl);
    ASN1Ref ca_node = LoadCert(c.ca);
    TCertificateList list(nullptr, crl.get());
    TCertificate ca(nullptr, ca_node.get());
    EXPECT_EQ(list.IsIssuedBy(ca), c.issued);
    // VerifySignature must give the same answer as IsIssuedBy in these rows, so a CRL that fails
    // the issuer rules is not accepted on its signature.
    EXPECT_EQ(VerifySignature(list, &ca), c.issued);
  }
  ASN1Ref tampered = LoadCRL("rsa_full_tampered");
  ASN1Ref disagree = LoadCRL("fault_alg_disagree");
  ASN1Ref ca_node = LoadCert("ca_rsa");
  TCertificate ca(nullptr, ca_node.get());
  TCertificateList tampered_list(nullptr, tampered.get());
  TCertificateList disagree_list(nullptr, disagree.get());
  // rsa_full passes under this same CA in the table, so here the altered content has to be what
  // fails.
  EXPECT_FALSE(VerifySignature(tampered_list, &ca));
  // AlgorithmsAgree takes no issuer, as it compares two fields of the CRL itself. The next line
  // shows that a disagreement also makes VerifySignature fail.
  EXPECT_FALSE(disagree_list.AlgorithmsAgree());
  EXPECT_FALSE(VerifySignature(disagree_list, &ca));
  EXPECT_TRUE(TCertificateList(nullptr, LoadCRL("rsa_full").get()).AlgorithmsAgree());
}

}  // namespace
}  // namespace halvex
