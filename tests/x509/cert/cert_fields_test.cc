// Names, serial numbers and validity: reading names by slot with their
// separators and string types, writing them back, comparing them (also
// names with attributes outside the slots), and the serial and validity
// of the fixtures against OpenSSL.
#include "toolkit/x509/cert/cert_fields.h"
#include "tests/x509/cert/cert_test_util.h"
#include "tests/x509/cert/openssl_cert.h"

namespace halvex {
namespace {

using namespace cert_test;

// Builds one RDN, a SET with a single type and value pair, with the string tag chosen by the
// caller. For country "de" as PrintableString the octets are 31 0B 30 09 06 03 55 04 06 13 02 64
// 65.
std::string Rdn(const char* oid, std::uint8_t tag, std::string_view value) {
  return Tlv(0x31, Seq({Oid(oid), Tlv(tag, value)}));
}

TEST(InterpretName, SlotsSeparatorsAndStringTypes) {
  // The tag octets pick the string type: 0x13 PrintableString, 0x0C UTF8String, 0x1E BMPString,
  // 0x16 IA5String and 0x14 T61String. The slot's Tag later reports the same number in decimal, so
  // 0x13 reads back as 19.
  const std::string name =
      Seq({Rdn("2.5.4.6", 0x13, "de"), Rdn("2.5.4.11", 0x0C, "Sales"),
           Rdn("2.5.4.11", 0x0C, "North"), Rdn("2.5.4.3", 0x1E, Hex("00E4006C")),
           Rdn("1.2.840.113549.1.9.1", 0x16, "a@b.example"), Rdn("2.5.4.10", 0x14, "T\xE9l")});
  ASN1Ref node = Decode(name);
  TX501Name n;
  ASSERT_EQ(InterpretName(node.get(), n, false, u'/'), 0);
  EXPECT_EQ(n.countryName.Str, u"de");
  EXPECT_EQ(n.countryName.Tag, 19);
  // Two separate RDNs of the same type land in one slot, joined by the separator passed to the
  // call.
  EXPECT_EQ(n.organizationalUnitName.Str, u"Sales/North");
  EXPECT_EQ(n.organizationalUnitName.Tag, 12);
  // A BMPString holds two octets per character, high octet first, so 00 E4 00 6C is U+00E4
  // followed by the letter l.
  EXPECT_EQ(n.commonName.Str, u"\u00E4l") << "BMPString";
  EXPECT_EQ(n.commonName.Tag, 30);
  EXPECT_EQ(n.emailAddress.Str, u"a@b.example");
  EXPECT_EQ(n.organizationName.Str, u"T\u00E9l") << "T61String octet by octet";
  // The same object is read into again. The unit slot then holds only the new text, so
  // InterpretName clears what an earlier call left.
  ASSERT_EQ(InterpretName(node.get(), n, true, kSeparatorCRLF), 0);
  EXPECT_EQ(n.countryName.Str, u"DE") << "PrintableString upper-cased";
  EXPECT_EQ(n.organizationalUnitName.Str, u"Sales\r\nNorth") << "UTF8String kept";
}

TEST(InterpretName, WhatItCannotPlaceMakesItNegative) {
  // A name is accepted as a whole or reported as negative, even when just one attribute fails. The
  // octets C0 80 are an overlong form of zero that UTF-8 forbids, and three octets cannot make
  // whole BMPString characters.
  struct Case {
    const char* what;
    std::string der;
  } cases[] = {
      {"not a SEQUENCE", Tlv(0x31, "")},
      {"an RDN that is no SET", Seq({Seq({Seq({Oid("2.5.4.3"), Tlv(0x13, "x")})})})},
      {"serialNumber", Seq({Rdn("2.5.4.3", 0x13, "x"), Rdn("2.5.4.5", 0x13, "4711")})},
      {"domainComponent", Seq({Rdn("0.9.2342.19200300.100.1.25", 0x16, "org")})},
      {"a SET mixing types", Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "x")}) +
                                                Seq({Oid("2.5.4.10"), Tlv(0x13, "y")}))})},
      {"malformed UTF-8", Seq({Rdn("2.5.4.3", 0x0C, "\xC0\x80")})},
      {"odd BMPString", Seq({Rdn("2.5.4.3", 0x1E, Hex("00E400"))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TX501Name n;
    EXPECT_LT(InterpretName(Decode(c.der).get(), n, false, u'/'), 0);
  }
  // What was placed before the failure stays.
  TX501Name n;
  // Case 2 has a common name followed by serialNumber, which has no slot. The common name is
  // already stored when the failure comes, so after a negative result the slots may show just part
  // of the name.
  InterpretName(Decode(cases[2].der).get(), n, false, u'/');
  EXPECT_EQ(n.commonName.Str, u"x");
  // A multi-valued RDN of one type is joined like separate RDNs.
  const std::string two = Seq(
      {Tlv(0x31, Seq({Oid("2.5.4.11"), Tlv(0x13, "a")}) + Seq({Oid("2.5.4.11"), Tlv(0x13, "b")}))});
  // The SET holds two pairs of the same type and is accepted, unlike the mixed SET among the cases
  // above.
  ASSERT_EQ(InterpretName(Decode(two).get(), n, false, u'+'), 0);
  EXPECT_EQ(n.organizationalUnitName.Str, u"a+b");
}

TEST(EncodeName, OneRdnPerLineOfTheMultilineSlotsAndReadsBack) {
  TX501Name n;
  n.commonName = {u"First\r\nSecond", 12};
  // Empty lines at the start and end produce no RDN, so this slot adds one and reads back as
  // "Only".
  n.organizationalUnitName = {u"\nOnly\n", 19};
  // Tag 0 leaves the string type to EncodeName, which picks 19 for the country and 22 for the
  // e-mail address, as the checks below show.
  n.countryName = {u"DE", 0};
  // The title is not one of the slots split into lines, so its line feed stays inside a single
  // value.
  n.title = {u"A\nB", 12};
  n.emailAddress = {u"x@y.example", 0};
  ASN1Ref node;
  EncodeName(n, node);
  EXPECT_EQ(node->ItemCount(), 6) << "2 CN + 1 OU + C + title + e-mail";
  TX501Name back;
  ASSERT_EQ(InterpretName(node.get(), back, false, kSeparatorCRLF), 0);
  EXPECT_EQ(back.commonName.Str, u"First\r\nSecond");
  EXPECT_EQ(back.organizationalUnitName.Str, u"Only");
  EXPECT_EQ(back.organizationalUnitName.Tag, 19);
  EXPECT_EQ(back.countryName.Tag, 19) << "the default string type of countryName";
  EXPECT_EQ(back.title.Str, u"A\nB") << "one RDN";
  EXPECT_EQ(back.emailAddress.Tag, 22);
  // An explicit tag is binding: when the text does not fit the type, EncodeName throws instead of
  // switching to another type or replacing the character.
  n.countryName = {u"\u4E2D", 19};
  EXPECT_THROW(EncodeName(n, node), Exception) << "PrintableString cannot hold it";
}

TEST(CompareNames, ExactSlotsAndMailtoAddresses) {
  TX501Name a, b;
  a.commonName = b.commonName = {u"CA", 19};
  a.emailAddress = {u"Ca@Example.org", 22};
  b.emailAddress = {u"ca@example.ORG", 22};
  EXPECT_TRUE(CompareNames(a, b));
  b.emailAddress = {u"<MAILTO:ca@example.org>", 12};
  EXPECT_TRUE(CompareNames(a, b)) << "wrapped in <mailto:...>, tags not consulted";
  EXPECT_TRUE(CompareNames(b, a));
  b.emailAddress = {u"other@example.org", 22};
  EXPECT_FALSE(CompareNames(a, b));
  // Copying a again resets b, so that each check below differs in exactly one respect.
  b = a;
  // Outside the e-mail slot the string type is part of the comparison, so equal text under tags 19
  // and 12 does not match.
  b.commonName.Tag = 12;
  EXPECT_FALSE(CompareNames(a, b)) << "another string type";
  b = a;
  b.commonName.Str = u"ca";
  EXPECT_FALSE(CompareNames(a, b)) << "case counts outside the e-mail address";
}

TEST(NamesMatch, NamesOutsideTheSlotsCompareByEncoding) {
  TASN1Struct* ca_subject = nullptr;
  TASN1Struct* leaf_issuer = nullptr;
  ASN1Ref ca = Load("names_ca"), leaf = Load("names_leaf");
  ASSERT_EQ(ExtractSubjectNode(ca.get(), ca_subject), 0);
  ASSERT_EQ(ExtractIssuerNode(leaf.get(), leaf_issuer), 0);
  TX501Name n;
  // A negative result means the slots cannot stand for the whole name. NamesMatch must then go by
  // the encodings, or two names that differ only in an unplaced attribute could pass as equal.
  EXPECT_LT(InterpretName(ca_subject, n, true, kSeparatorCRLF), 0) << "serialNumber, DC";
  EXPECT_TRUE(NamesMatch(leaf_issuer, ca_subject));
  TASN1Struct* leaf_subject = nullptr;
  ASSERT_EQ(ExtractSubjectNode(leaf.get(), leaf_subject), 0);
  EXPECT_FALSE(NamesMatch(leaf_subject, ca_subject));
  // Within the slots: the same name in another case of PrintableString.
  ASN1Ref upper = Decode(Seq({Rdn("2.5.4.3", 0x13, "CA")})),
          lower = Decode(Seq({Rdn("2.5.4.3", 0x13, "ca")}));
  // Both names fit the slots, where PrintableString is read upper-cased, so "CA" and "ca" agree.
  EXPECT_TRUE(NamesMatch(upper.get(), lower.get()));
  // The encodings do differ, which proves that the match above came from the slots.
  EXPECT_FALSE(CompareEncodings(upper.get(), lower.get()));
}

TEST(Fields, SerialAndValidityAsOpenSslReadsThem) {
  for (const char* name :
       {"rsa_root", "rsa_sha256", "ec521_leaf", "dsa_inter", "v1", "names_leaf"}) {
    SCOPED_TRACE(name);
    const std::string der = FixtureBytes(std::string(name) + ".der");
    auto theirs = OpenSslCertificate(der);
    ASSERT_TRUE(theirs);
    ASN1Ref cert = Decode(der);
    std::string serial;
    ASSERT_EQ(ExtractSerial(cert.get(), serial), 0);
    const ASN1_INTEGER* their_serial = X509_get0_serialNumber(theirs.get());
    std::string expected(reinterpret_cast<const char*>(ASN1_STRING_get0_data(their_serial)),
                         std::size_t(ASN1_STRING_length(their_serial)));
    // OpenSSL stores the magnitude without a sign octet, while our serial keeps the leading zero
    // that DER needs when the top bit is set. A magnitude of FF is therefore expected as 00 FF.
    if (std::uint8_t(expected[0]) & 0x80) expected.insert(expected.begin(), '\0');
    EXPECT_EQ(test::BytesToHex(serial), test::BytesToHex(expected));
    TDateTime before = 0, after = 0;
    ASSERT_EQ(ExtractValidity(cert.get(), before, after), 0);
    EXPECT_NEAR(DateTimeToUnixTime(before), UnixSeconds(X509_get0_notBefore(theirs.get())), 0.001);
    EXPECT_NEAR(DateTimeToUnixTime(after), UnixSeconds(X509_get0_notAfter(theirs.get())), 0.001);
    // The middle of the period is surely inside it, whatever the fixture's dates are. Both ends
    // are exclusive, as the next two checks show.
    EXPECT_TRUE(IsValidAt(cert.get(), (before + after) / 2));
    EXPECT_FALSE(IsValidAt(cert.get(), before)) << "notBefore itself is not yet valid";
    EXPECT_FALSE(IsValidAt(cert.get(), after));
    // The second argument is the local clock's offset from UTC in hours. The difference of the two
    // clocks is in days, so one hour is 1/24 and times 24 gives 1.
    EXPECT_TRUE(IsValidNow(cert.get(), 0.0 + (LocalNow() - UtcNow()) * 24));
  }
  EXPECT_FALSE(IsValidNow(Load("expired").get(), 0));
}

TEST(Fields, SerialFormsAndMalformedFields) {
  // The contents are read as an unsigned number: FF becomes 00 FF, so that it cannot be taken for
  // a negative value, and surplus zeros are dropped until one octet is left for zero itself.
  struct Case {
    const char* serial;  // contents hex
    const char* expected;
  } cases[] = {{"00FF", "00ff"}, {"FF", "00ff"}, {"00", "00"}, {"0000", "00"}, {"7F01", "7f01"}};
  for (const Case& c : cases) {
    std::string der = FixtureBytes("v1.der");
    ASN1Ref cert = Decode(der);
    std::string tbs;
    // A version 1 certificate omits the version field, so the serial number is the first item of
    // the signed part. That is why the loop replaces item 0 and copies the others unchanged.
    TASN1Struct* fields = cert->Items(0);
    for (std::int32_t i = 0; i < fields->ItemCount(); ++i)
      tbs += i == 0 ? Tlv(0x02, Hex(c.serial)) : fields->Items(i)->EncodeToString();
    // The signature is carried over and need not fit the edited body, since reading the serial
    // does not depend on it.
    ASN1Ref edited = Decode(
        Seq({Tlv(0x30, tbs), cert->Items(1)->EncodeToString(), cert->Items(2)->EncodeToString()}));
    std::string serial;
    ASSERT_EQ(ExtractSerial(edited.get(), serial), 0);
    EXPECT_EQ(test::BytesToHex(serial), c.expected) << c.serial;
  }
  ASN1Ref not_a_cert = Decode(Seq({Hex("0500")}));
  std::string serial;
  TDateTime a, b;
  TASN1Struct* node = nullptr;
  EXPECT_EQ(ExtractSerial(not_a_cert.get(), serial), -1);
  EXPECT_EQ(ExtractValidity(not_a_cert.get(), a, b), -1);
  EXPECT_EQ(ExtractIssuerNode(not_a_cert.get(), node), -1);
  // A certificate whose validity cannot be read counts as not valid and raises no exception.
  EXPECT_FALSE(IsValidNow(not_a_cert.get(), 0));
  try {
    // An offset of 24 hours is refused by an assertion even though this certificate cannot be
    // read, while offset 0 just returned false. The offset is thus checked whatever the
    // certificate holds.
    IsValidNow(not_a_cert.get(), 24);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Unit(), "X509Base");
  }
}

}  // namespace
}  // namespace halvex
