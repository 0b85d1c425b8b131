// CreateCRL's layout: versions, times, numbers (deltaCRLIndicator
// critical, none for a full CRL), the issuing distribution point and its
// reasons BIT STRING, entries and their extensions as given, and the
// assertions.
#include "toolkit/x509/crl/crl_create.h"
#include "tests/x509/crl/crl_test_util.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/crl_fields.h"

namespace halvex {
namespace {

using namespace crl_test;

// These tests call CreateCRL with fixture CA certificates and check the result either by reading
// it back through the extraction functions or by comparing the exact DER of single nodes. Times
// come from a helper that fixes the clock at noon, which is why expected encodings end in 120000Z.
// Most cases pass a base and a current CRL number: equal numbers give a full CRL, a smaller base
// gives a delta. A single reference is often reused, so each successful call replaces the CRL that
// the checks before it looked at.
TDateTime Date(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  TDateTime t = 0;
  EXPECT_TRUE(TryEncodeDateTime(TCalendarTime{year, month, day, 12, 0, 0, 0}, t));
  return t;
}

// The extension of a CRL with its criticality; absent: extnID empty.
TX509Extension Ext(TASN1Struct* crl, const char* oid) {
  TX509Extension ext;
  // The result code is dropped, so a missing extension shows only as the untouched, default-built
  // record.
  FindCRLExtension(crl, oid, ext);
  return ext;
}

TEST(CreateCRL, FullAndDeltaCRLs) {
  ASN1Ref ca = LoadCert("ca_rsa");
  TX509RevokedCertificates entries;
  TX509RevokedCertificate& entry = entries.Add();
  entry.Serial = Hex("1001");
  entry.RevocationDate = Date(2030, 1, 2);
  entry.SetReasonCode(1);
  ASN1Ref crl;
  // Base and number are both 7, so this is a full CRL and must carry no base number.
  CreateCRL(crl, ca.get(), entries, {}, TCRLNumber::Of(7), TCRLNumber::Of(7), Date(2031, 1, 1),
            Date(2030, 6, 1));
  EXPECT_EQ(ExtractCRLNumber(crl.get()), TCRLNumber::Of(7));
  EXPECT_FALSE(ExtractBaseCRLNumber(crl.get()).Present());
  EXPECT_TRUE(Ext(crl.get(), "2.5.29.28").extnID.empty());  // the default scope has no IDP
  const TX509Extension aki = Ext(crl.get(), "2.5.29.35");
  EXPECT_FALSE(aki.Critical);
  const TX509Extension ian = Ext(crl.get(), "2.5.29.18");
  EXPECT_FALSE(ian.Critical);
  TX509Extension san;
  ASSERT_EQ(FindExtension(ca.get(), "2.5.29.17", san), 0);
  // The issuer alternative name repeats the CA's subjectAltName value byte for byte.
  EXPECT_EQ(ian.extnValue->EncodeToString(), san.extnValue->EncodeToString());

  // Base 7 below number 9 turns the same input into a delta CRL that refers to number 7.
  CreateCRL(crl, ca.get(), entries, {}, TCRLNumber::Of(7), TCRLNumber::Of(9), Date(2031, 1, 1),
            Date(2030, 6, 1));
  const TX509Extension delta = Ext(crl.get(), "2.5.29.27");
  EXPECT_TRUE(delta.Critical);  // RFC 5280 5.2.4
  EXPECT_EQ(ExtractBaseCRLNumber(crl.get()), TCRLNumber::Of(7));
  EXPECT_FALSE(Ext(crl.get(), "2.5.29.20").Critical);

  TX509RevokedCertificates read;
  ASSERT_EQ(ExtractRevokedCertificates(crl.get(), read), 0);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.Items(0).Serial, entry.Serial);
  EXPECT_EQ(read.Items(0).RevocationDate, entry.RevocationDate);
  EXPECT_EQ(read.Items(0).ReasonCode(), 1);
  // SetReasonCode made this extension, and it has to come back non-critical.
  EXPECT_FALSE(read.Items(0).Extensions(0).Critical);
  TDateTime this_update = 0, next_update = 0;
  ASSERT_EQ(ExtractCRLUpdates(crl.get(), this_update, next_update), 0);
  EXPECT_EQ(this_update, Date(2030, 6, 1));
  EXPECT_EQ(next_update, Date(2031, 1, 1));
}

TEST(CreateCRL, TimesVersionAndEmptyLists) {
  ASN1Ref ca = LoadCert("ca_ec");  // no subjectAltName
  ASN1Ref crl;
  // nextUpdate not after thisUpdate is left out; 2050 needs a GeneralizedTime.
  CreateCRL(crl, ca.get(), {}, {}, TCRLNumber::Of(0), TCRLNumber::Of(0), Date(2050, 1, 1),
            Date(2050, 1, 1));
  // The first of the three outer elements is the to-be-signed part; the signature algorithm and
  // signature value follow it.
  TASN1Struct* tbs = crl->Items(0);
  // Equal dates drop nextUpdate and the empty entry list drops revokedCertificates, which leaves
  // five of the possible seven elements.
  ASSERT_EQ(tbs->ItemCount(), 5);  // version, signature, issuer, thisUpdate, crlExtensions
  // The version INTEGER 1 means v2, the version that allows extensions.
  EXPECT_EQ(tbs->Items(0)->EncodeToString(), Hex("020101"));
  EXPECT_EQ(tbs->Items(3)->EncodeToString(), Tlv(0x18, "20500101120000Z"));
  EXPECT_EQ(ExtractCRLNumber(crl.get()), TCRLNumber::Of(0));
  // Zero still takes one content byte, hence 02 01 00 and not an empty INTEGER.
  EXPECT_EQ(Ext(crl.get(), "2.5.29.20").extnValue->EncodeToString(), Hex("020100"));
  // With no subjectAltName in the CA there is nothing to copy, so issuerAltName is left out.
  EXPECT_TRUE(Ext(crl.get(), "2.5.29.18").extnID.empty());
  CreateCRL(crl, ca.get(), {}, {}, TCRLNumber::Of(0), TCRLNumber::Of(128), Date(2049, 12, 31),
            Date(2049, 1, 1));
  // 2049 is the last year a UTCTime can hold, so the year shrinks to two digits under tag 0x17.
  EXPECT_EQ(crl->Items(0)->Items(3)->EncodeToString(), Tlv(0x17, "490101120000Z"));
  // 128 is 0x80, whose top bit would read as a minus sign; a leading 00 keeps it positive, giving
  // 02 02 00 80.
  EXPECT_EQ(Ext(crl.get(), "2.5.29.20").extnValue->EncodeToString(), Hex("02020080"));
  // The placeholders signing fills in.
  EXPECT_EQ(crl->Items(1)->EncodeToString(), Hex("30020600"));
  EXPECT_EQ(crl->Items(2)->EncodeToString(), Hex("030100"));
}

TEST(CreateCRL, IssuingDistributionPoints) {
  ASN1Ref ca = LoadCert("ca_rsa");
  TX509issuingDistributionPoint part1;
  part1.distributionPoint.Tag = 0;
  TX509GeneralName& uri = part1.distributionPoint.fullName.emplace_back();
  uri.Tag = 6;
  uri.uniformResourceIdentifier = "http://crl.example.org/part1.crl";
  part1.onlyContainsUserCerts = true;
  // The outer A0 is the distributionPoint field, the inner A0 its fullName choice, and 86 the URI
  // name.
  const std::string dp = Tlv(0xA0, Tlv(0xA0, Tlv(0x86, "http://crl.example.org/part1.crl")));
  const struct {
    const char* why;
    // The low byte is written first and trailing zero bits are counted as unused. 0x60 gives 05
    // 60, since five low bits are clear; 0x8040 gives 07 40 80. Zero gives an empty BIT STRING,
    // while kAllReasons leaves the field out.
    std::uint16_t reasons;
    bool users, cas, indirect;
    std::string idp;
  } cases[] = {
      {"two reasons", 0x60, true, false, false, Seq({dp, Hex("8101FF"), Hex("83020560")})},
      {"aACompromise", 0x8040, false, false, true, Seq({dp, Hex("8303074080"), Hex("8401FF")})},
      {"privilegeWithdrawn", 0x01, false, true, false, Seq({dp, Hex("8201FF"), Hex("83020001")})},
      {"no reason", 0, false, false, false, Seq({dp, Hex("830100")})},
      {"users win over CAs", kAllReasons, true, true, false, Seq({dp, Hex("8101FF")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TX509issuingDistributionPoint scope = part1;
    scope.onlySomeReasons = c.reasons;
    scope.onlyContainsUserCerts = c.users;
    scope.onlyContainsCACerts = c.cas;
    scope.indirectCRL = c.indirect;
    ASN1Ref crl;
    CreateCRL(crl, ca.get(), {}, scope, TCRLNumber::Of(1), TCRLNumber::Of(1), Date(2031, 1, 1),
              Date(2030, 1, 1));
    const TX509Extension idp = Ext(crl.get(), "2.5.29.28");
    EXPECT_TRUE(idp.Critical);
    EXPECT_EQ(idp.extnValue->EncodeToString(), c.idp);
    TX509issuingDistributionPoint read;
    EXPECT_EQ(ExtractIssuingDistributionPoint(crl.get(), read), 0);
    // With both flags set only the user flag is encoded, so what is read back differs from the
    // input scope and can't be compared.
    if (!(c.users && c.cas)) {
      EXPECT_EQ(CompareDistributionPointScope(read, scope), 0);
    }
  }
  TX509issuingDistributionPoint relative;
  // Tag 1 selects the name relative to the issuer, a form CreateCRL rejects with an exception.
  relative.distributionPoint.Tag = 1;
  ASN1Ref crl;
  EXPECT_THROW(CreateCRL(crl, ca.get(), {}, relative, TCRLNumber::Of(1), TCRLNumber::Of(1), 0, 0),
               Exception);
  EXPECT_FALSE(crl);  // nothing was made
}

TEST(CreateCRL, AssertionsNameTheUnit) {
  ASN1Ref ca = LoadCert("ca_rsa");
  ASN1Ref crl;
  const auto expect_assertion = [&](TASN1Struct* cert, TCRLNumber base, TCRLNumber number) {
    try {
      CreateCRL(crl, cert, {}, {}, base, number, 0, 0);
      // Reached only if CreateCRL returns; an exception of another type would escape the lambda
      // and fail the test too.
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Unit(), "X509Base");
    }
  };
  expect_assertion(ca.get(), TCRLNumber::Of(3), TCRLNumber::Of(2));  // below its base
  expect_assertion(ca.get(), TCRLNumber(), TCRLNumber());            // no number
  expect_assertion(nullptr, TCRLNumber::Of(1), TCRLNumber::Of(1));   // no CA
  // This certificate body holds a single INTEGER, so there is no subject to take as the issuer.
  ASN1Ref no_subject = Decode(Seq({Seq({Hex("020101")})}));
  expect_assertion(no_subject.get(), TCRLNumber::Of(1), TCRLNumber::Of(1));
  // Entries keep the extensions they are given, critical or not.
  TX509RevokedCertificates entries;
  TX509RevokedCertificate& entry = entries.Add();
  entry.Serial = Hex("05");
  TX509Extension& issuer = entry.AddExtension();
  issuer.extnID = "2.5.29.29";
  issuer.Critical = true;
  issuer.extnValue = Decode(Seq({Tlv(0x86, "http://x.example/")}));
  CreateCRL(crl, ca.get(), entries, {}, TCRLNumber::Of(1), TCRLNumber::Of(1), 0, 0);
  TX509RevokedCertificate read;
  ASSERT_EQ(ExtractRevokedCertificate(crl.get(), 0, read), 0);
  EXPECT_TRUE(read.Extensions(0).Critical);
  EXPECT_EQ(read.Extensions(0).extnID, "2.5.29.29");
  // An entry without a serial trips an assertion, even though the same list was accepted just
  // before.
  entries.Items(0).Serial.clear();
  EXPECT_THROW(CreateCRL(crl, ca.get(), entries, {}, TCRLNumber::Of(1), TCRLNumber::Of(1), 0, 0),
               EAssertionFailed);
}

}  // namespace
}  // namespace halvex
