// Object identifier text conversions and the name registry.
#include <gtest/gtest.h>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/oid/oid_builtin.h"
#include "toolkit/asn1/oid/oid_registry.h"

namespace halvex {
namespace {

using test::ErrorOf;
using test::Hex;
using test::ToHex;

// Checks the conversions between object identifier contents octets and dotted text, the small
// parsing helpers beside them, and the lookup between identifiers and names. The conversion tests
// are tables of input and expected output. The naming tests work on a registry that RegisterOID
// fills and NameToOID, OIDToName, RegisteredName and OIDDeclaration read, so in them the order of
// calls matters: a declaration can build on a name registered before it. Malformed contents
// convert to empty text, while illegal text and illegal declarations raise an error whose exact
// message is compared.
TEST(Asn1Oid, ContentsToText) {
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"2A 86 48", "1.2.840"},
      {"88 37", "2.999"},
      {"2A 86", ""},
      {"", ""},
      {"55 1D 13", "2.5.29.19"},
      {"00", "0.0"},
      {"4F", "1.39"},
      {"50", "2.0"},
      {"55 1D 8F FF FF FF 7F", "2.5.29.4294967295"},
      {"55 1D 90 80 80 80 13", ""},  // arc over 32 bits: malformed, not 2.5.29.19
      {"2B 06 01 04 01 82 37 15 14", "1.3.6.1.4.1.311.21.20"},
      // A subidentifier padded with a leading 0x80 is malformed (X.690
      // 8.19.2), in the first position or later; 0x80 inside one is not.
      {"2A 80 86 48", ""},
      {"80 2A 86 48", ""},
      {"2A 86 48 80 01", ""},
      {"2A 81 80 00", "1.2.16384"},
  };
  // The first subidentifier packs two arcs as 40 * first + second, with the first arc capped at 2:
  // 88 37 is 8 * 128 + 55 = 1079, and 1079 - 80 = 999 gives 2.999. Contents that stop on an octet
  // with the top bit set, such as 2A 86, are cut short and give empty text.
  for (const Case& c : cases) EXPECT_EQ(OIDToText(Hex(c.hex)), c.text) << c.hex;
}

TEST(Asn1Oid, TextToContents) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"1.2", "2A"},
      {"128", "00 80"},
      {"0", "00"},
      {"255", "00 FF"},
      {"127", "7F"},
      {"2.999", "88 37"},
      {"1.2.840.113549.1.1.11", "2A 86 48 86 F7 0D 01 01 0B"},
      {"2.5.29.4294967295", "55 1D 8F FF FF FF 7F"},
  };
  // Text with a single number has no second arc to pack and comes out as a plain signed big-endian
  // number instead, so 128 needs a leading 00 while 127 does not.
  for (const Case& c : cases) EXPECT_EQ(ToHex(TextToOID(c.text)), c.hex) << c.text;
  // 2.4294967216 is refused although the arc itself fits 32 bits, because adding 80 makes the
  // packed first subidentifier exactly 2^32.
  for (const char* bad : {"3.1", "0.40", "1.40", "1.2.4294967296", "2.4294967216", "1..2", "1.2.",
                          "", "1.x", "99999999999999999999999"}) {
    EXPECT_EQ(ErrorOf([&] { TextToOID(bad); }),
              std::string("TextToOID: Illegal object identifier ") + bad);
  }
  EXPECT_EQ(ToHex(TextToOID("2.40")), "78");  // arc 2 takes any second arc
}

TEST(Asn1Oid, ExtractSubIdenAndHex) {
  // The position is 1-based and moves past the number and its dot. After the last number it stands
  // one past the end, at 7 for this text of six characters, and a further call raises an error.
  int pos = 1;
  EXPECT_EQ(ExtractSubIden("12.345", pos), 12u);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(ExtractSubIden("12.345", pos), 345u);
  EXPECT_EQ(ErrorOf([&] { ExtractSubIden("12.345", pos); }),
            "ExtractSubIden: StartPos out of range\r\n12.345\r\nPos: 7");
  EXPECT_EQ(OctetsToHex(Hex("00 ab FF")), "00ABFF");
  EXPECT_EQ(OctetsToHex(Hex("00 ab FF"), true), "00 AB FF");
  // Separators between digits are skipped, even inside an octet, and the unpaired last digit is
  // dropped.
  EXPECT_EQ(ToHex(HexToOctets("a-B:c d 1")), "AB CD");
}

TEST(Asn1Oid, BuiltInNames) {
  // The exact size is pinned, so adding or removing a table entry means changing this number too.
  EXPECT_EQ(BuiltInOIDs().size(), 173u);
  struct Case {
    const char* dotted;
    const char* name;
  } cases[] = {
      {"1.3.6.1.5.5.7.3.1", "id-kp-serverAuth"},
      {"1.3.6.1.5.5.7.3.99", "{ id-kp 99 }"},
      {"1.3.6.1.5.5.7.16.9", "{ id-ri 9 }"},
      {"9.9", "{ 9 9 }"},
      {"2.5.29.21", "id-ce-reasonCode"},
      {"2.5.29.32.0", "anyPolicy"},
      {"2.5.29.32.1", "{ id-ce-certificatePolicies 1 }"},
      {"1.3.6.1.5.5.70", "{ 1 3 6 1 5 5 70 }"},  // whole arcs only
      {"1.2.840.10045.3.1.7", "prime256v1"},
  };
  // An identifier without its own name is written as a named prefix followed by the remaining arc,
  // or as bare arcs in braces when no prefix has a name.
  for (const Case& c : cases) EXPECT_EQ(OIDToName(c.dotted), c.name) << c.dotted;
  EXPECT_TRUE(IsOIDPrefix("1.2.840", "1.2"));
  EXPECT_TRUE(IsOIDPrefix("1.2", "1.2"));
  // As plain text 1.20 does begin with 1.2, so the comparison has to stop at a dot or at the end.
  EXPECT_FALSE(IsOIDPrefix("1.20", "1.2"));
}

// Declarations as the module texts write them.
TEST(Asn1Oid, RegisterDeclarations) {
  RegisterOID("sha256 OBJECT IDENTIFIER ::= {  (2) (16) (840) (1) (101) (3) (4) (2) 1 }");
  RegisterOID(
      "id-mgf1 OBJECT IDENTIFIER ::= {  iso(1) member-body(2) us(840) rsadsi(113549) pkcs(1) "
      "pkcs-1(1) 8 }");
  RegisterOID("id-at-name OBJECT IDENTIFIER ::= {  (2) (5) id-at(4) 41 }");
  RegisterOID("netscape OBJECT IDENTIFIER ::= {  (2) (16) (840) (1) 113730 }");
  // This resolves through the declaration just before it; an unregistered leading name would raise
  // the unknown identifier error.
  RegisterOID("netscape-cert-extension OBJECT IDENTIFIER ::= {  netscape 1 }");
  RegisterOID("id-ce-reasonCode OBJECT IDENTIFIER ::= {  (2) (5) 29 }");
  RegisterOID("id-ce-keyUsage OBJECT IDENTIFIER ::= {  (2) (5) id-ce-reasonCode(29) 15 }");
  RegisterOID("id-at-commonName OBJECT IDENTIFIER ::= { 2 5 4 3}");  // number ended by "}"
  EXPECT_EQ(NameToOID("sha256"), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(NameToOID("id-mgf1"), "1.2.840.113549.1.1.8");
  EXPECT_EQ(NameToOID("id-at-name"), "2.5.4.41");
  EXPECT_EQ(NameToOID("netscape-cert-extension"), "2.16.840.1.113730.1");
  EXPECT_EQ(NameToOID("id-ce-keyUsage"), "2.5.29.15");
  // Lookup ignores case, which is also why SCRATCH below collides with scratch.
  EXPECT_EQ(NameToOID("ID-AT-COMMONNAME"), "2.5.4.3");
  EXPECT_EQ(NameToOID("no-such-name"), "");
  EXPECT_EQ(OIDDeclaration("2.16.840.1.101.3.4.2.1"),
            "sha256 OBJECT IDENTIFIER ::= {  (2) (16) (840) (1) (101) (3) (4) (2) 1 }");
  EXPECT_EQ(OIDDeclaration("9.9.9"), "");
  EXPECT_EQ(OIDToName("2.5.29.15"), "id-ce-keyUsage");
  EXPECT_EQ(OIDToName("2.5.29"), "id-ce-reasonCode");
  EXPECT_EQ(OIDToName("2.5.29.21"), "id-ce-reasonCode");  // built-in table
  EXPECT_EQ(RegisteredName("2.5.29.99"), "{ id-ce-reasonCode 99 }");
  EXPECT_EQ(RegisteredName("2.5.4.41"), "id-at-name");
  // No declaration here is for id-at itself; the name appears as the arc id-at(4) inside the
  // declaration of id-at-name.
  EXPECT_EQ(RegisteredName("2.5.4.99"), "{ id-at 99 }");
  // A name keeps its value: the same declaration again changes nothing,
  // another value is refused (what was declared under the name would move).
  RegisterOID("scratch OBJECT IDENTIFIER ::= { 1 2 3 }");
  RegisterOID("scratch OBJECT IDENTIFIER ::= { 1 2 3 }");
  EXPECT_EQ(ErrorOf([] { RegisterOID("SCRATCH OBJECT IDENTIFIER ::= { 1 2 4 }"); }),
            "RegisterOID: SCRATCH is already registered as 1.2.3, not 1.2.4");
  EXPECT_EQ(NameToOID("scratch"), "1.2.3");
  EXPECT_EQ(ErrorOf([] { RegisterOID("id-ce-reasonCode OBJECT IDENTIFIER ::= { 1 2 3 }"); }),
            "RegisterOID: id-ce-reasonCode is already registered as 2.5.29, not 1.2.3");
  EXPECT_EQ(OIDToName("2.5.29.15"), "id-ce-keyUsage");
  // The second argument supplies the name when the text holds only the braces; the same form
  // without it is an illegal declaration.
  RegisterOID("{ 1 2 5 }", "given");
  EXPECT_EQ(NameToOID("given"), "1.2.5");
}

TEST(Asn1Oid, BadDeclarations) {
  EXPECT_EQ(ErrorOf([] { RegisterOID("x OBJECT IDENTIFIER ::= { unknown-name 5 }"); }),
            "RegisterOID: Unknown identifier unknown-name");
  EXPECT_EQ(ErrorOf([] { RegisterOID("x OBJECT IDENTIFIER ::= { }"); }),
            "RegisterOID: Illegal declaration");
  EXPECT_EQ(ErrorOf([] { RegisterOID("{ 1 2 }"); }), "RegisterOID: Illegal declaration");
  // A number this long gets the general message, whereas 4294967296 in the table below gets one
  // that names the 32-bit limit.
  EXPECT_EQ(ErrorOf([] { RegisterOID("x OBJECT IDENTIFIER ::= { 1 99999999999999999999999 }"); }),
            "RegisterOID: Illegal declaration");
  // Arcs that no object identifier can have (X.690 8.19), refused as the
  // dotted-text conversion refuses them; nothing is registered.
  struct Case {
    const char* braces;
    const char* message;
  } cases[] = {
      {"{ 3 5 29 }", "x ::= { 3 5 29 }: the first arc must be 0, 1 or 2"},
      {"{ 0 40 }", "x ::= { 0 40 }: under arcs 0 and 1 the second arc must be below 40"},
      {"{ iso(1) 99 }", "x ::= { 1 99 }: under arcs 0 and 1 the second arc must be below 40"},
      {"{ 1 2 4294967296 }", "x ::= { 1 2 4294967296 }: an arc is larger than 32 bits"},
      {"{ 2 4294967216 }",
       "x ::= { 2 4294967216 }: the first two arcs do not fit a 32-bit subidentifier"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { RegisterOID(std::string("x OBJECT IDENTIFIER ::= ") + c.braces); }),
              std::string("RegisterOID: Illegal declaration\r\n") + c.message);
  }
  // One lookup after the loop covers the whole table, since a single accepted case would have left
  // a value under x.
  EXPECT_EQ(NameToOID("x"), "");
  // 4294967215 + 80 = 4294967295, which is 2^32 - 1.
  RegisterOID("y OBJECT IDENTIFIER ::= { 2 4294967215 }");  // the largest first subidentifier
  EXPECT_EQ(NameToOID("y"), "2.4294967215");
}

}  // namespace
}  // namespace halvex
