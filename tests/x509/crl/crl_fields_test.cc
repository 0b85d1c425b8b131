// The fields of revocation lists against OpenSSL's parse of the fixtures:
// issuer, update times, CRL numbers (also those beyond 32 bits) and the
// extension walk's result codes.
#include <openssl/x509v3.h>

#include "tests/x509/crl/crl_test_util.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/crl_fields.h"

namespace halvex {
namespace {

using namespace crl_test;

// The issuer is read in two ways: as a raw node whose encoding must equal the CA's subject, and as
// a decoded name. A fault in one reader therefore shows even when the other agrees.
TEST(CRLFields, IssuerAndUpdateTimesAgreeWithOpenSsl) {
  for (const SignedFixture& f : kSignedFixtures) {
    SCOPED_TRACE(f.crl);
    const std::string der = FixtureBytes(std::string(f.crl) + ".crl");
    ASN1Ref crl = Decode(der);
    ASN1Ref ca = LoadCert(f.ca);
    TASN1Struct* issuer = nullptr;
    TASN1Struct* subject = nullptr;
    // A failure has to stop the test here, since both pointers would still be null when
    // CompareEncodings takes them.
    ASSERT_EQ(ExtractCRLIssuerNode(crl.get(), issuer), 0);
    ASSERT_EQ(ExtractSubjectNode(ca.get(), subject), 0);
    EXPECT_TRUE(CompareEncodings(issuer, subject));
    TX501Name name, ca_name;
    EXPECT_EQ(ExtractCRLIssuer(crl.get(), name, true, kSeparatorCRLF), 0);
    EXPECT_EQ(ExtractSubject(ca.get(), ca_name, true, kSeparatorCRLF), 0);
    EXPECT_TRUE(CompareNames(name, ca_name));

    X509CRLPtr ossl = OpenSslCRL(der);
    ASSERT_TRUE(ossl);
    TDateTime this_update = 0, next_update = 0;
    ASSERT_EQ(ExtractCRLUpdates(crl.get(), this_update, next_update), 0);
    // Both sides become Unix seconds first, because TDateTime counts days while OpenSSL holds an
    // ASN1_TIME.
    EXPECT_DOUBLE_EQ(DateTimeToUnixTime(this_update),
                     UnixSeconds(X509_CRL_get0_lastUpdate(ossl.get())));
    EXPECT_DOUBLE_EQ(DateTimeToUnixTime(next_update),
                     UnixSeconds(X509_CRL_get0_nextUpdate(ossl.get())));
  }
}

// OpenSSL's view of a number extension: present and its magnitude.
TCRLNumber OpenSslNumber(X509_CRL* crl, int nid) {
  // OpenSSL returns null for an extension that is absent, repeated or undecodable, and each of
  // these becomes the absent number. A non-null value belongs to the caller, so it is freed once
  // its magnitude has been taken.
  auto* value = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, nid, nullptr, nullptr));
  if (value == nullptr) return {};
  TCRLNumber number = TCRLNumber::FromMagnitude(MagnitudeOf(value));
  ASN1_INTEGER_free(value);
  return number;
}

TEST(CRLFields, NumbersAgreeWithOpenSsl) {
  for (const SignedFixture& f : kSignedFixtures) {
    SCOPED_TRACE(f.crl);
    const std::string der = FixtureBytes(std::string(f.crl) + ".crl");
    ASN1Ref crl = Decode(der);
    X509CRLPtr ossl = OpenSslCRL(der);
    // A CRL without the extension must give the absent number on both sides, so fixtures lacking a
    // number are compared too.
    EXPECT_EQ(ExtractCRLNumber(crl.get()), OpenSslNumber(ossl.get(), NID_crl_number));
    EXPECT_EQ(ExtractBaseCRLNumber(crl.get()), OpenSslNumber(ossl.get(), NID_delta_crl));
  }
  ASN1Ref delta = LoadCRL("rsa_delta");
  EXPECT_EQ(ExtractCRLNumber(delta.get()), TCRLNumber::Of(2));
  EXPECT_EQ(ExtractBaseCRLNumber(delta.get()), TCRLNumber::Of(1));
}

// CRL numbers of more than 31 bits keep their order (they wrapped to
// negative 32-bit integers before).
TEST(CRLFields, LargeNumbersCompareAsUnsignedIntegers) {
  const TCRLNumber full = ExtractCRLNumber(LoadCRL("rsa_full").get());
  const TCRLNumber p31 = ExtractCRLNumber(LoadCRL("rsa_number_2p31").get());
  const TCRLNumber twenty = ExtractCRLNumber(LoadCRL("rsa_number_20").get());
  const TCRLNumber after = ExtractCRLNumber(LoadCRL("rsa_pss").get());  // the next number
  // 0x80000000 is 2^31, the first value that a signed 32-bit integer cannot hold.
  EXPECT_EQ(p31, TCRLNumber::Of(0x80000000u));
  EXPECT_EQ(p31.Decimal(), "2147483648");
  // Nineteen FF octets are 2^152 - 1. The top bit is set, so the INTEGER contents need a leading
  // 00 to stay positive, which makes 20 octets.
  EXPECT_EQ(twenty.Magnitude(), std::string(19, '\xFF'));
  EXPECT_EQ(twenty.IntegerContents().size(), 20u);
  EXPECT_LT(full, p31);
  EXPECT_LT(p31, twenty);
  // The longer magnitude has to win: comparing octets from the left would put FF... above 01 00...
  // and reverse the order.
  EXPECT_LT(twenty, after);
  // The carry runs through all 19 octets and adds one in front, giving 2^152.
  EXPECT_EQ(twenty.Next(), after);
  EXPECT_EQ(after.Magnitude(), "\x01" + std::string(19, '\0'));
}

TEST(CRLFields, ExtensionWalkCodes) {
  ASN1Ref v1 = LoadCRL("rsa_v1");
  TX509Extension ext;
  // The codes tell the cases apart: 8 for this CRL without extensions, 1 for an index past the end
  // or an OID not found, 0 for a hit and -1 for a malformed block.
  EXPECT_EQ(ExtractCRLExtension(v1.get(), 0, ext), 8);
  EXPECT_EQ(FindCRLExtension(v1.get(), "2.5.29.20", ext), 8);
  EXPECT_FALSE(ExtractCRLNumber(v1.get()).Present());
  EXPECT_FALSE(ExtractBaseCRLNumber(v1.get()).Present());

  ASN1Ref full = LoadCRL("rsa_full");
  EXPECT_EQ(ExtractCRLExtension(full.get(), 0, ext), 0);
  EXPECT_EQ(ext.extnID, "2.5.29.35");
  EXPECT_EQ(ExtractCRLExtension(full.get(), 3, ext), 1);
  EXPECT_EQ(FindCRLExtension(full.get(), "2.5.29.28", ext), 1);
  EXPECT_EQ(FindCRLExtension(full.get(), "2.5.29.20", ext), 0);

  const std::string number = Extension("2.5.29.20", false, Hex("020105"));
  const struct {
    std::string extensions;
    int find;  // FindCRLExtension for cRLNumber
    bool present;
  } cases[] = {
      {number, 0, true},
      // A malformed extension before it ends the walk.
      {Seq({Oid("2.5.29.35")}) + number, -1, false},
      // A negative or non-INTEGER number is no number.
      {Extension("2.5.29.20", false, Hex("0201FF")), 0, false},
      {Extension("2.5.29.20", false, Hex("0401FF")), 0, false},
      // Leading zero octets do not count.
      {Extension("2.5.29.20", false, Hex("0203000005")), 0, true},
  };
  // Finding the extension and reading a number from it are separate steps. 02 01 FF is found with
  // code 0, yet it encodes -1 and so counts as absent, while 02 03 00 00 05 still reads as 5.
  for (const auto& c : cases) {
    ASN1Ref crl = Decode(CRLWith("", c.extensions));
    EXPECT_EQ(FindCRLExtension(crl.get(), "2.5.29.20", ext), c.find);
    EXPECT_EQ(ExtractCRLNumber(crl.get()).Present(), c.present);
    if (c.present) {
      EXPECT_EQ(ExtractCRLNumber(crl.get()), TCRLNumber::Of(5));
    }
  }
  // A crlExtensions block that holds two lists is malformed.
  ASN1Ref two = Decode(CRLWith("", "", Tlv(0xA0, Tlv(0x30, number) + Tlv(0x30, number))));
  // Either list alone would yield number 5, but the block is refused as a whole instead of the
  // first list being taken.
  EXPECT_EQ(ExtractCRLExtension(two.get(), 0, ext), -1);
  EXPECT_FALSE(ExtractCRLNumber(two.get()).Present());
}

// Each row goes from decimal text to a number and back. Zero has an empty magnitude but one
// contents octet, 128 gains a leading 00 as an INTEGER, and the last row is 2^64, too large for a
// 64-bit integer.
TEST(CRLNumber, ArithmeticAndText) {
  const struct {
    const char* decimal;
    std::string magnitude;
    std::string integer;
  } cases[] = {
      {"0", "", Hex("00")},
      {"127", Hex("7F"), Hex("7F")},
      {"128", Hex("80"), Hex("0080")},
      {"65535", Hex("FFFF"), Hex("00FFFF")},
      {"18446744073709551616", Hex("010000000000000000"), Hex("010000000000000000")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimal);
    TCRLNumber n;
    ASSERT_TRUE(TCRLNumber::FromDecimal(c.decimal, n));
    EXPECT_EQ(n.Magnitude(), c.magnitude);
    EXPECT_EQ(n.IntegerContents(), c.integer);
    EXPECT_EQ(n.Decimal(), c.decimal);
    EXPECT_EQ(TCRLNumber::FromMagnitude("\0\0" + c.magnitude), n);
  }
  TCRLNumber n;
  EXPECT_FALSE(TCRLNumber::FromDecimal("", n));
  EXPECT_FALSE(TCRLNumber::FromDecimal("-1", n));
  EXPECT_FALSE(TCRLNumber::FromDecimal("12a", n));
  // A carry out of the top octet lengthens the number, while in 0x12FF it stops at the second
  // octet.
  EXPECT_EQ(TCRLNumber::Of(0xFFFF).Next(), TCRLNumber::Of(0x10000));
  EXPECT_EQ(TCRLNumber::Of(0x12FF).Next(), TCRLNumber::Of(0x1300));
  // Absent is a state of its own, although zero also has an empty magnitude: it sorts below zero,
  // and its successor is zero.
  EXPECT_EQ(TCRLNumber().Next(), TCRLNumber::Of(0));
  EXPECT_LT(TCRLNumber(), TCRLNumber::Of(0));
  EXPECT_EQ(TCRLNumber().Decimal(), "absent");
  // A number of 65 octets is written in hexadecimal with a 0x prefix instead of in decimal.
  EXPECT_EQ(TCRLNumber::FromMagnitude(std::string(65, '\x01')).Decimal().substr(0, 4), "0x01");
}

}  // namespace
}  // namespace halvex
