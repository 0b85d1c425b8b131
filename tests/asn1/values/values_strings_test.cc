// Character strings: the codecs against python3's strict codecs (vectors in
// tests/fixtures/asn1/values/strings.txt) and AsWideString by tag.
#include <gtest/gtest.h>

#include "tests/asn1/values/values_test_util.h"
#include "toolkit/asn1/values/string_codecs.h"

namespace halvex {
namespace {

using test::ErrorOf;
using test::Hex;
using test::Implicit;
using test::kCouldNot;
using test::Primitive;

// Checks the conversions between UTF-16 text and the octets of UTF-8, BMP and UCS-4 strings, then
// how AsWideString picks among them by a node's tag. The vectors carry text as big-endian UTF-16
// in hexadecimal, which the two helpers translate to and from code units. The codecs report
// refusal by returning false, while AsWideString raises an error whose text is compared.
std::u16string Units(const std::string& utf16be) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < utf16be.size(); i += 2) {
    text += static_cast<char16_t>((static_cast<std::uint8_t>(utf16be[i]) << 8) |
                                  static_cast<std::uint8_t>(utf16be[i + 1]));
  }
  return text;
}

// Surrogates are written as the two units they are, high octet first: U+1D504 becomes D835DD04.
std::string UnitsHex(const std::u16string& text) {
  std::string octets;
  for (char16_t u : text) {
    octets += static_cast<char>(u >> 8);
    octets += static_cast<char>(u & 0xFF);
  }
  return OctetsToHex(octets);
}

TEST(ValuesStrings, CodecsAgreeWithPythonOnRandomAndHostileInput) {
  int checked = 0;
  for (const auto& line : test::VectorLines("strings.txt")) {
    ASSERT_EQ(line.size(), 3u);
    const std::string& kind = line[0];
    const std::string input = Hex(line[1]);
    const bool refused = line[2] == "!";
    SCOPED_TRACE(kind + " " + line[1]);
    bool ok;
    std::string got;
    if (kind == "utf8" || kind == "bmp" || kind == "ucs4") {
      std::u16string text;
      // The decoders take the octets as they are and yield UTF-16. The encoders below take their
      // input as UTF-16 units and yield octets, so got has a different meaning in each branch but
      // is hexadecimal in both.
      ok = kind == "utf8"  ? UTF8ToWide(input, text)
           : kind == "bmp" ? BMPToWide(input, text)
                           : UCS4ToWide(input, text);
      got = UnitsHex(text);
    } else {
      std::string octets;
      const std::u16string text = Units(input);
      ok = kind == "utf8-enc"  ? WideToUTF8(text, octets)
           : kind == "bmp-enc" ? WideToBMP(text, octets)
                               : WideToUCS4(text, octets);
      got = OctetsToHex(octets);
    }
    EXPECT_EQ(ok, !refused);
    // The output of a refused conversion is not compared, since a codec may have filled part of it
    // before failing.
    if (ok && !refused) {
      EXPECT_EQ(got, line[2]);
    }
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

// Four-octet UTF-8 is one character: strings that differ only after it
// differ (they once both read as "X").
TEST(ValuesStrings, FourOctetSequencesAreSurrogatePairs) {
  // F0 9D 94 84 carries the bits of U+1D504, which needs two UTF-16 units; the blank and the digit
  // after it must still be read from the right place.
  ASN1Ref a = Primitive(kTagUTF8String, "58F09D948420 31");
  ASN1Ref b = Primitive(kTagUTF8String, "58F09D948420 32");
  EXPECT_EQ(AsWideString(*a), u"X\U0001D504 1");
  EXPECT_NE(AsWideString(*a), AsWideString(*b));
  std::string octets;
  ASSERT_TRUE(WideToUTF8(u"X\U0001D504", octets));
  EXPECT_EQ(OctetsToHex(octets), "58F09D9484");
}

TEST(ValuesStrings, AsWideStringByEffectiveTag) {
  struct Case {
    const char* name;
    ASN1Ref node;
    std::u16string expect;  // u"!" fails
  };
  std::vector<Case> cases;
  cases.push_back({"BMPString", Primitive(kTagBMPString, "00410416"), u"A\u0416"});
  cases.push_back({"BMPString, odd", Primitive(kTagBMPString, "004104"), u"!"});
  cases.push_back({"BMPString, lone surrogate", Primitive(kTagBMPString, "D800"), u"!"});
  cases.push_back({"UTF8String", Primitive(kTagUTF8String, "C3A9E282AC"), u"\u00E9\u20AC"});
  // C3 announces a second octet that is not there. In the next row C0 AF would spell "/" (2F) in
  // two octets where one is enough, and is refused for that.
  cases.push_back({"UTF8String, malformed", Primitive(kTagUTF8String, "41C3"), u"!"});
  cases.push_back({"UTF8String, overlong", Primitive(kTagUTF8String, "C0AF"), u"!"});
  cases.push_back(
      {"UniversalString", Primitive(kTagUniversalString, "000000410001D504"), u"A\U0001D504"});
  cases.push_back({"UniversalString, short", Primitive(kTagUniversalString, "000041"), u"!"});
  cases.push_back(
      {"UniversalString, beyond U+10FFFF", Primitive(kTagUniversalString, "00110000"), u"!"});
  // Blanks at both ends are dropped and inner runs shrink to one for PrintableString, while the
  // TeletexString row below keeps its outer blanks.
  cases.push_back(
      {"PrintableString, blanks", Primitive(kTagPrintableString, "2020412020422020"), u"A B"});
  // Reading is wider than the 7-bit set of IA5String: E9 is taken as the Latin-1 character.
  cases.push_back({"IA5String, Latin-1", Primitive(kTagIA5String, "41E9"), u"A\u00E9"});
  cases.push_back({"TeletexString", Primitive(kTagTeletexString, "20 41 20"), u" A "});
  cases.push_back({"implicit UTF8String", Implicit(1, kTagUTF8String, "C3A9"), u"\u00E9"});
  cases.push_back({"implicit IA5String", Implicit(2, kTagIA5String, "6162"), u"ab"});
  cases.push_back({"empty", Primitive(kTagUTF8String, ""), u""});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expect == u"!") {
      EXPECT_EQ(ErrorOf([&] { AsWideString(*c.node); }), kCouldNot);
    } else {
      EXPECT_EQ(AsWideString(*c.node), c.expect);
    }
  }
  // A constructed node answers for its one item, and only then.
  ASN1Ref one = test::Decode(Hex("3103 0C0141"));
  EXPECT_EQ(AsWideString(*one), u"A");
  ASN1Ref two = test::Decode(Hex("3106 0C0141 0C0142"));
  EXPECT_EQ(ErrorOf([&] { AsWideString(*two); }), kCouldNot);
}

}  // namespace
}  // namespace halvex
