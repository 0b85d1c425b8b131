// DisplayString and EditContent: every row of the text forms, the explicit
// tag pass-through, complete encodings into constructed nodes, the
// re-identification of open types after an OBJECT IDENTIFIER edit, and
// EditField through the node.
#include <gtest/gtest.h>

#include "tests/asn1/module_test_util.h"
#include "tests/asn1/values/values_test_util.h"
#include "toolkit/asn1/module/type_registry.h"

namespace halvex {
namespace {

using test::ContentsHex;
using test::ErrorOf;
using test::Hex;
using test::Implicit;
using test::kCouldNot;
using test::Primitive;

// Checks the readable text of nodes in both directions: DisplayString turns contents into text and
// EditContent parses text back into contents. The tables cover primitives by effective tag, while
// the later tests decode typed structures and edit fields inside them. The base fixture loads the
// modules and installs the conversions before the first test; identifier names, TypeRegistry
// lookups and EditField rely on that setup. A refused edit must raise the common error text and
// leave the node's old value in place.
class ValuesText : public test::ValuesTest {};

struct TextCase {
  const char* name;
  ASN1Ref node;
  std::u16string display;  // u"!" raises
};

TEST_F(ValuesText, DisplayStringByEffectiveTag) {
  std::vector<TextCase> cases;
  // DER allows just 00 and FF for a BOOLEAN, so the row with 01 is refused and not shown as true.
  cases.push_back({"BOOLEAN FF", Primitive(kTagBoolean, "FF"), u"True"});
  cases.push_back({"BOOLEAN 00", Primitive(kTagBoolean, "00"), u"False"});
  cases.push_back({"BOOLEAN 01", Primitive(kTagBoolean, "01"), u"!"});
  cases.push_back({"INTEGER", Primitive(kTagInteger, "00FF10"), u"00 FF 10"});
  cases.push_back({"OCTET STRING", Primitive(kTagOctetString, "ab"), u"AB"});
  cases.push_back({"ENUMERATED", Primitive(kTagEnumerated, "01"), u"01"});
  // The first content octet is the count of unused bits, here 6, and is shown in words; the octets
  // after it are shown in hexadecimal.
  cases.push_back({"BIT STRING", Primitive(kTagBitString, "0680C0"), u"(6 unused bits) 80 C0"});
  cases.push_back({"OBJECT, registered", Primitive(kTagOID, "2B0E03021A"), u"sha-1"});
  cases.push_back(
      {"OBJECT, built-in", Primitive(kTagOID, "2B06010505070301"), u"id-kp-serverAuth"});
  // The last arc, 63 hexadecimal or 99, has no name of its own, so the text gives the named parent
  // followed by the remaining number.
  cases.push_back({"OBJECT, brace form", Primitive(kTagOID, "2B06010505070363"), u"{ id-kp 99 }"});
  cases.push_back({"OBJECT, malformed", Primitive(kTagOID, "2A86"), u"!"});
  // Exponent FF is -1 and the mantissa is 3, so the value is 3 * 2^-1 = 1.5.
  cases.push_back({"REAL", Primitive(kTagReal, "80FF03"), u"1.5"});
  cases.push_back({"REAL infinity", Primitive(kTagReal, "41"), u"-inf"});
  cases.push_back({"REAL zero", Primitive(kTagReal), u"0"});
  cases.push_back({"UTF8String", Primitive(kTagUTF8String, "C3A9"), u"\u00E9"});
  cases.push_back({"UTF8String, malformed", Primitive(kTagUTF8String, "C3"), u"!"});
  cases.push_back({"PrintableString", Primitive(kTagPrintableString, "2041"), u" A"});
  cases.push_back({"IA5String", Primitive(kTagIA5String, "612E62"), u"a.b"});
  cases.push_back({"TeletexString", Primitive(kTagTeletexString, "E9"), u"\u00E9"});
  cases.push_back({"UniversalString", Primitive(kTagUniversalString, "0001D504"), u"\U0001D504"});
  cases.push_back({"BMPString", Primitive(kTagBMPString, "0416"), u"\u0416"});
  // Times differ from the other types here: empty or unparsable contents display as empty text
  // instead of raising an error.
  cases.push_back({"UTCTime, empty", Primitive(kTagUTCTime), u""});
  cases.push_back({"NULL", Primitive(kTagNull), u""});
  cases.push_back({"implicit IA5String", Implicit(2, kTagIA5String, "782E6F7267"), u"x.org"});
  cases.push_back({"implicit BOOLEAN", Implicit(1, kTagBoolean, "FF"), u"True"});
  cases.push_back({"untyped [0]", Primitive(0, "0102", kClsContext), u"01 02"});
  cases.push_back({"[UNIVERSAL 31]", Primitive(31, "05"), u"05"});
  for (TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.display == u"!") {
      EXPECT_EQ(ErrorOf([&] { DisplayString(*c.node); }), kCouldNot);
    } else {
      EXPECT_EQ(DisplayString(*c.node), c.display);
    }
  }
  ASN1Ref utc = Primitive(kTagUTCTime);
  // Time contents are ASCII characters, so they are set directly and do not pass through the
  // hexadecimal argument of Primitive.
  utc->SetContents(std::string_view("491231235959Z"));
  EXPECT_EQ(DisplayString(*utc), u"2049-12-31 23:59:59");
  utc->SetContents(std::string_view("4912312359Z"));
  EXPECT_EQ(DisplayString(*utc), u"");  // unparsable
  ASN1Ref gen = Primitive(kTagGeneralizedTime);
  gen->SetContents(std::string_view("20500101120000.5Z"));
  // A GeneralizedTime is shown with milliseconds as a fourth, three-digit group: the fraction .5
  // becomes 500. The UTCTime text above has no such group.
  EXPECT_EQ(DisplayString(*gen), u"2050-01-01 12:00:00:500");
}

TEST_F(ValuesText, ConstructedNodesAndExplicitTags) {
  // An explicit tag passes to its item; other constructed nodes show their
  // whole encoding.
  ASN1Ref tagged = test::Decode(Hex("A003 0101FF"));
  EXPECT_EQ(DisplayString(*tagged), u"True");
  // The edit reaches the BOOLEAN inside, so the text is parsed as a BOOLEAN and the outer A0
  // header stays.
  EditContent(*tagged, u"false");
  EXPECT_EQ(test::ToHex(tagged->EncodeToString()), "A0 03 01 01 00");
  ASN1Ref sequence = test::Decode(Hex("3003 020105"));
  EXPECT_EQ(DisplayString(*sequence), u"30 03 02 01 05");
  // For a constructed node the text includes the node's own tag and length, unlike the text of a
  // primitive, which holds its contents alone. The new encoding may have a different number of
  // items.
  EditContent(*sequence, u"30 06 02 01 07 01 01 FF");
  EXPECT_EQ(sequence->ItemCount(), 2);
  EXPECT_EQ(test::ToHex(sequence->EncodeToString()), "30 06 02 01 07 01 01 FF");
  // A typed node decodes the encoding against its type; one that does not
  // fit leaves the node as it was.
  ASN1Ref validity = ASN1Ref::Create();
  // The type has to be in place before decoding, because the field name looked up below and the
  // check of edited encodings both come from it.
  validity->CopyTypeInfo(TypeRegistry::Instance().FindAny("Validity").get(), false);
  // A SEQUENCE of 30 octets (1E) holding two UTCTimes of 15 octets each: tag, length and 13
  // characters.
  const std::string der = Hex("301E 170D3236313232313130313330335A 170D3336313231383130313330335A");
  ASN1FromString(der, validity);
  int n = 0;
  // The four rows fail at different points: a well-formed SEQUENCE with the wrong item, a length
  // of 30 with nothing behind it, text that is not hexadecimal, and an item cut off after its
  // header. None may leave a half-replaced structure behind.
  for (const char16_t* bad : {u"30 03 02 01 05", u"30 1E", u"zz", u"30 1E 17 0D"}) {
    SCOPED_TRACE(++n);
    EXPECT_EQ(ErrorOf([&] { EditContent(*validity, bad); }), kCouldNot);
    EXPECT_EQ(validity->EncodeToString(), der);
  }
  EditContent(*validity, u"301E 170D3236313232313130313330335A 170D3430303130313030303030305A");
  // Finding notAfter by name shows that the fields are still matched to the type after the edit.
  EXPECT_EQ(DisplayString(*validity->FindField("notAfter")), u"2040-01-01 00:00:00");
}

TEST_F(ValuesText, EditContentByEffectiveTag) {
  struct Case {
    const char* name;
    std::uint32_t tag;
    std::u16string text;
    const char* contents;  // hexadecimal, or "!" refused (contents unchanged)
  };
  // INTEGER text is content octets in hexadecimal, not a decimal number, so "100" fails for its
  // odd digit count. ENUMERATED refuses edits although it can be displayed. In "2.999.1" the first
  // two arcs join as 2 * 40 + 999 = 1079 = 8 * 128 + 55, giving 88 37, and the last arc gives 01.
  // C1 with 6 unused bits is refused because its lowest bit is set.
  const Case cases[] = {
      {"BOOLEAN true", kTagBoolean, u"TRUE", "FF"},
      {"BOOLEAN false", kTagBoolean, u"False", "00"},
      {"BOOLEAN yes", kTagBoolean, u"yes", "!"},
      {"INTEGER", kTagInteger, u"01 00", "0100"},
      {"INTEGER, colons", kTagInteger, u"01:00", "0100"},
      {"INTEGER, odd digits", kTagInteger, u"100", "!"},
      {"INTEGER, not hexadecimal", kTagInteger, u"12 zz", "!"},
      {"ENUMERATED", kTagEnumerated, u"01", "!"},
      {"OCTET STRING", kTagOctetString, u"de ad", "DEAD"},
      {"BIT STRING", kTagBitString, u"80 C0", "0080C0"},
      {"BIT STRING, unused bits", kTagBitString, u"(6 unused bits) 80 C0", "0680C0"},
      {"BIT STRING, set unused bits", kTagBitString, u"(6 unused bits) 80 C1", "!"},
      {"BIT STRING, 8 unused bits", kTagBitString, u"(8 unused bits) 80", "!"},
      {"OBJECT, name", kTagOID, u"sha256", "608648016503040201"},
      {"OBJECT, name in capitals", kTagOID, u"ID-AT-COMMONNAME", "550403"},
      {"OBJECT, built-in name", kTagOID, u"id-kp-clientAuth", "2B06010505070302"},
      {"OBJECT, brace form", kTagOID, u"{ id-kp 99 }", "2B06010505070363"},
      {"OBJECT, arcs in braces", kTagOID, u"{ 1 2 3 }", "2A03"},
      {"OBJECT, dotted", kTagOID, u"2.999.1", "883701"},
      {"OBJECT, a number", kTagOID, u"5", "!"},
      {"OBJECT, unknown name", kTagOID, u"no-such-name", "!"},
      {"REAL", kTagReal, u"1.5", "80FF03"},
      {"REAL, plus", kTagReal, u"+0.25", "80FE01"},
      {"REAL, infinity", kTagReal, u"-inf", "41"},
      {"REAL, text", kTagReal, u"1.5x", "!"},
      {"UTF8String", kTagUTF8String, u"\u00E9\U0001D504", "C3A9F09D9484"},
      {"UTF8String, lone surrogate", kTagUTF8String, std::u16string(1, u'\xD800'), "!"},
      {"PrintableString", kTagPrintableString, u"Ab 1'()+,-./:=?",
       "416220312728292B2C2D2E2F3A3D3F"},
      {"PrintableString, @", kTagPrintableString, u"a@b", "!"},
      {"NumericString", kTagNumericString, u"12 3", "31322033"},
      {"NumericString, letter", kTagNumericString, u"1a", "!"},
      {"IA5String", kTagIA5String, u"a@b", "614062"},
      {"IA5String, 8-bit", kTagIA5String, u"\u00E9", "!"},
      {"VisibleString, control", kTagVisibleString, u"a\tb", "!"},
      {"TeletexString, 8-bit", kTagTeletexString, u"\u00E9", "E9"},
      {"TeletexString, wide", kTagTeletexString, u"\u0416", "!"},
      {"UniversalString", kTagUniversalString, u"A\U0001D504", "000000410001D504"},
      {"BMPString", kTagBMPString, u"A\u0416", "00410416"},
      {"UTCTime", kTagUTCTime, u"2049-12-31 23:59:59", "3439313233313233353935395A"},
      {"UTCTime, ISO", kTagUTCTime, u"2001-02-03T04:05:06Z", "3031303230333034303530365A"},
      {"UTCTime, date only", kTagUTCTime, u"2001-02-03", "3031303230333030303030305A"},
      {"UTCTime, 2050", kTagUTCTime, u"2050-01-01 00:00:00", "!"},
      {"UTCTime, no such day", kTagUTCTime, u"2001-02-29 00:00:00", "!"},
      {"GeneralizedTime", kTagGeneralizedTime, u"2050-01-01 12:00:00:500",
       "32303530303130313132303030302E355A"},
      {"GeneralizedTime, fraction", kTagGeneralizedTime, u"2050-01-01 12:00:00.25",
       "32303530303130313132303030302E32355A"},
      {"GeneralizedTime, text", kTagGeneralizedTime, u"tomorrow", "!"},
      {"NULL", kTagNull, u"00", "!"},
      {"[UNIVERSAL 31]", 31, u"0A", "0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EE is not the expected result of any row, so an accepted edit has to replace it and a
    // refused one has to leave it.
    ASN1Ref node = Primitive(c.tag, "EE");
    // Comparing through std::string compares the characters; two const char pointers would compare
    // addresses.
    if (std::string(c.contents) == "!") {
      EXPECT_EQ(ErrorOf([&] { EditContent(*node, c.text); }), kCouldNot);
      EXPECT_EQ(ContentsHex(*node), "EE");
    } else {
      EditContent(*node, c.text);
      EXPECT_EQ(ContentsHex(*node), c.contents);
    }
  }
  // Empty text changes nothing; an untyped tagged primitive is not edited;
  // an implicit one is edited by its underlying type.
  ASN1Ref integer = Primitive(kTagInteger, "05");
  EditContent(*integer, u"");
  EXPECT_EQ(ContentsHex(*integer), "05");
  ASN1Ref untyped = Primitive(1, "05", kClsContext);
  EXPECT_EQ(ErrorOf([&] { EditContent(*untyped, u"06"); }), kCouldNot);
  ASN1Ref implicit = Implicit(2, kTagIA5String, "61");
  EditContent(*implicit, u"example.org");
  EXPECT_EQ(AsWideString(*implicit), u"example.org");
}

// Each readable form reads back: EditContent(DisplayString(x)) keeps what
// DisplayString shows.
TEST_F(ValuesText, DisplayedTextEditsBackToTheSameValue) {
  // ENUMERATED is absent because it can be shown but not edited. The last row is the time
  // 20500101120000.123456Z.
  const std::pair<std::uint32_t, const char*> values[] = {
      {kTagBoolean, "FF"},
      {kTagInteger, "8001"},
      {kTagBitString, "0680C0"},
      {kTagOctetString, "00"},
      {kTagOID, "2A864886F70D01010B"},
      {kTagOID, "2B06010505070363"},
      {kTagOID, "551D15"},
      {kTagReal, "80FD0B"},
      {kTagUTF8String, "F09D9484"},
      {kTagPrintableString, "4142"},
      {kTagUniversalString, "00000041"},
      {kTagBMPString, "0041"},
      {kTagGeneralizedTime, "32303530303130313132303030302E3132333435365A"}};
  for (const auto& [tag, contents] : values) {
    SCOPED_TRACE(contents);
    ASN1Ref node = Primitive(tag, contents);
    const std::u16string shown = DisplayString(*node);
    ASN1Ref copy = Primitive(tag, "EE");
    EditContent(*copy, shown);
    // The displayed texts are compared and not the contents, since the text may carry less: of the
    // fraction .123456 it keeps 123, so the copy holds fewer digits than the original.
    EXPECT_EQ(DisplayString(*copy), shown);
  }
}

// Editing an identifier re-identifies the open types it selects: the
// parameters beside it and, through the path /algorithm/algorithm, the
// subject public key one level up.
TEST_F(ValuesText, EditingAnIdentifierReidentifiesItsOpenTypes) {
  const std::string der = test::Fixture("leaf_ec.der");
  // Both modes must give the same results, so the read-only setting must not block edits. It is
  // set before decoding.
  for (bool read_only : {true, false}) {
    SCOPED_TRACE(read_only ? "read-only" : "writable");
    ASN1Ref cert = ASN1Ref::Create();
    cert->SetReadOnly(read_only);
    cert->CopyTypeInfo(TypeRegistry::Instance().FindAny("Certificate").get(), false);
    ASN1FromString(der, cert);
    // These pointers are kept across all the edits below, so re-identification has to update the
    // existing nodes and not put new ones in their place.
    TASN1Struct* spki = cert->FindField("/tbsCertificate/subjectPublicKeyInfo");
    TASN1Struct* key = spki->FindField("subjectPublicKey");
    // A path with a leading slash starts at the node it is called on, here the key info, and not
    // at the certificate.
    TASN1Struct* parameters = spki->FindField("/algorithm/parameters");
    EXPECT_EQ(key->ChoiceTypeName(), "ECPublicKey");
    EXPECT_EQ(DisplayString(*parameters), u"prime256v1");
    // The edit goes through the certificate, yet the key and the parameters are affected although
    // neither is named in the path. ASSERT stops the test if the field is not edited, as the
    // checks below depend on it.
    ASSERT_TRUE(cert->EditField("/tbsCertificate/subjectPublicKeyInfo/algorithm/algorithm",
                                u"rsaEncryption"));
    EXPECT_EQ(key->ChoiceTypeName(), "EncapsulatedRSAKey");
    EXPECT_EQ(parameters->ChoiceTypeName(), "NULL");
    ASSERT_TRUE(cert->EditField("/tbsCertificate/subjectPublicKeyInfo/algorithm/algorithm",
                                u"id-ecPublicKey"));
    EXPECT_EQ(key->ChoiceTypeName(), "ECPublicKey");
    EXPECT_EQ(parameters->ChoiceTypeName(), "OBJECT");
    // The parameters are an OBJECT again, so this text is parsed as an identifier: 1 * 40 + 3 = 43
    // gives 2B, 132 gives 81 04, then 00 and 22. No name covers it, so it is displayed as bare
    // arcs in braces.
    EditContent(*parameters, u"1.3.132.0.34");
    EXPECT_EQ(OctetsToHex(parameters->ContentView()), "2B81040022");
    EXPECT_EQ(DisplayString(*parameters), u"{ 1 3 132 0 34 }");
    EditContent(*parameters, u"prime192v1");
    EXPECT_EQ(OctetsToHex(parameters->ContentView()), "2A8648CE3D030101");
    // The signature algorithm's parameters are re-identified the same way.
    TASN1Struct* sig = cert->FindField("/signatureAlgorithm/algorithm");
    // This edit is made on the node itself without a path from the certificate, and it must still
    // reach the parameters beside it.
    EditContent(*sig, u"id-dsa");
    EXPECT_EQ(cert->FindField("/signatureAlgorithm/parameters")->ChoiceTypeName(), "Dss-Params");
  }
}

// A Time CHOICE takes a year a UTCTime cannot hold as GeneralizedTime.
TEST_F(ValuesText, TimeChoiceSwitchesToGeneralizedTimeFrom2050) {
  const std::string der = test::Fixture("leaf_ec.der");
  ASN1Ref cert = ASN1Ref::Create();
  cert->SetReadOnly(true);
  cert->CopyTypeInfo(TypeRegistry::Instance().FindAny("Certificate").get(), false);
  ASN1FromString(der, cert);
  TASN1Struct* not_after = cert->FindField("/tbsCertificate/validity/notAfter");
  // The switch can be observed only if the certificate starts with a UTCTime, so the test stops
  // here otherwise.
  ASSERT_EQ(not_after->Tag(), kTagUTCTime);
  EditContent(*not_after, u"2051-02-03 04:05:06");
  EXPECT_EQ(not_after->Tag(), kTagGeneralizedTime);
  // The same node now has 15 octets in place of 13, with a four-digit year and no fraction because
  // the milliseconds are zero.
  EXPECT_EQ(not_after->ContentView(), "20510203040506Z");
  // The re-encoded certificate reads back with the new time.
  ASN1Ref again = ASN1Ref::Create();
  again->CopyTypeInfo(TypeRegistry::Instance().FindAny("Certificate").get(), false);
  // The longer time changes the lengths of the structures around it, so they are recalculated
  // before the certificate is encoded.
  cert->CalculateLength();
  ASN1FromString(cert->EncodeToString(), again);
  // The group 000 appears because the field is now a GeneralizedTime, which shows milliseconds
  // even when they are zero.
  EXPECT_EQ(DisplayString(*again->FindField("/tbsCertificate/validity/notAfter")),
            u"2051-02-03 04:05:06:000");
  // A plain UTCTime node has no other form to go to.
  ASN1Ref utc = Primitive(kTagUTCTime);
  EXPECT_EQ(ErrorOf([&] { EditContent(*utc, u"2051-02-03 04:05:06"); }), kCouldNot);
}

}  // namespace
}  // namespace halvex
