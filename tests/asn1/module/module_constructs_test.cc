// Each construct of the module-text dialect, by a small module and one
// value that exercises it: the value decodes typed, the named fields hold
// what they should, and the typed tree encodes back to the same octets.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "tests/asn1/module_test_util.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex {
namespace {

// One expectation on a decoded value. An empty path means the root, and an empty step inside a
// path enters item 0 of an explicit tag: in "/r//a", r is the [1] field, the empty step its T, and
// a the INTEGER within.
struct Check {
  const char* path;    // FindField path (an explicit tag: its item 0)
  // Hexadecimal is compared as text with the output of OctetsToHex, so it is written in capitals
  // and without spaces.
  const char* expect;  // "HEX": contents; "choice=NAME"; "empty"; "module=NAME"
};

// One module and one value for it. The test finds the ENCAPSULATES case by its name, so that name
// must stay as spelled.
struct ConstructCase {
  const char* name;
  std::vector<const char*> body;  // definitions; the first is the root type
  // The complete encoding; blanks only group the octets. The lengths must add up, because the same
  // octets are expected back.
  const char* value_hex;
  std::vector<Check> checks;
};

// The static table is built on the first call and shared afterwards. In the first open type case
// 06022A04 is 1.2.4, since 2A is 42 = 40 * 1 + 2; that picks the second row, hence "choice=1",
// counted from 0. In the DEFAULT case 010100 and 810103 are whole encodings, tag and length
// included, while the checks see just their contents, 00 and 03.
const std::vector<ConstructCase>& Cases() {
  // An IMPLICIT alternative is accepted in two forms. In the case with both forms in a list, each
  // element has tag A3 and contents starting with 30, so the tag cannot tell them apart. A3 05 30
  // 03 02 01 0A fits as X's own fields: inner holds 0A and n is absent. In A3 0A 30 08 30 03 02 01
  // 01 02 01 0B a SEQUENCE stands where INTEGER m is due, so it is read as a whole X, hence the
  // empty step in "/[1]//n".
  static const std::vector<ConstructCase> cases = {
      {"SEQUENCE",
       {"S ::= SEQUENCE {", "     a\tINTEGER,", "     b\tBOOLEAN}"},
       "3006020105010100",
       {{"a", "05"}, {"b", "00"}}},
      {"SET",
       {"S ::= SET {", "     a\tINTEGER,", "     b\tOCTET STRING}"},
       "3106020101040141",
       {{"a", "01"}, {"b", "41"}}},
      {"SEQUENCE OF",
       {"L ::= SEQUENCE OF INTEGER"},
       "3009020101020102020103",
       {{"/[0]", "01"}, {"/[2]", "03"}}},
      {"SET OF", {"L ::= SET OF OCTET STRING"}, "3106040141040142", {{"/[1]", "42"}}},
      {"CHOICE",
       {"R ::= SEQUENCE {", "     c\tC}", "C ::= CHOICE {", "     i\tINTEGER,",
        "     s\tIA5String}"},
       "3003160161",
       {{"c", "choice=s"}, {"c", "61"}}},
      {"tags of every class, IMPLICIT",
       {"S ::= SEQUENCE {", "     a\t[APPLICATION 1] IMPLICIT INTEGER,",
        "     b\t[PRIVATE 2] IMPLICIT BOOLEAN,", "     c\t[3] IMPLICIT OCTET STRING,",
        "     d\t[CONTEXT SPECIFIC 4] IMPLICIT NULL,",
        "     e\t[UNIVERSAL 20] IMPLICIT OCTET STRING}"},
       "300E410105C201FF830141840014014A",
       {{"a", "05"}, {"b", "FF"}, {"c", "41"}, {"e", "4A"}}},
      {"EXPLICIT tags",
       {"S ::= SEQUENCE {", "     a\t[0] INTEGER,", "     b\t[APPLICATION 5] EXPLICIT BOOLEAN}"},
       "300AA003020107650301 01FF",
       {{"a", "07"}, {"b", "FF"}}},
      {"OPTIONAL absent",
       {"S ::= SEQUENCE {", "     a\tINTEGER OPTIONAL,", "     b\tBOOLEAN,",
        "     c\t[0] IMPLICIT INTEGER OPTIONAL}"},
       "30030101FF",
       {{"a", "empty"}, {"b", "FF"}, {"c", "empty"}}},
      {"DEFAULT absent takes the default",
       {"S ::= SEQUENCE {", "     a\tBOOLEAN DEFAULT 010100,", "     b\tINTEGER,",
        "     c\t[1] IMPLICIT INTEGER DEFAULT 810103}"},
       "3003020109",
       {{"a", "00"}, {"b", "09"}, {"c", "03"}}},
      {"open type by object identifier",
       {"A ::= SEQUENCE {", "     id\tOBJECT,", "     v\tP.&Type(&id)}", "P ::= TYPE-IDENTIFIER {",
        "     {INTEGER\tIDENTIFIED BY 1.2.3}|", "     {BOOLEAN\tIDENTIFIED BY 1.2.4}}"},
       "300706022A040101FF",
       {{"v", "FF"}, {"v", "choice=1"}}},
      {"open type, unknown identifier: any element",
       {"A ::= SEQUENCE {", "     id\tOBJECT,", "     v\tP.&Type(&id) OPTIONAL}",
        "P ::= TYPE-IDENTIFIER {", "     {INTEGER\tIDENTIFIED BY 1.2.3}}"},
       "300906022A0516036162 63",
       {{"v", "616263"}}},
      {"open type by integer, inside an explicit tag",
       {"A ::= SEQUENCE {", "     kind\t[0] IMPLICIT INTEGER,", "     v\t[1] P.&Type(&kind)}",
        "P ::= TYPE-IDENTIFIER {", "     {IA5String\tIDENTIFIED BY 1}|",
        "     {INTEGER\tIDENTIFIED BY 2}}"},
       "3009800101A10416026162",
       {{"v", "6162"}}},
      {"open type elements of a SET OF",
       {"A ::= SEQUENCE {", "     id\tOBJECT,", "     vs\tSET OF P.&Type(&id)}",
        "P ::= TYPE-IDENTIFIER {", "     {INTEGER\tIDENTIFIED BY 1.2.3}}"},
       "300C06022A033106020101020102",
       {{"/vs/[1]", "02"}}},
      {"ENCAPSULATES",
       {"E ::= SEQUENCE {", "     v\tOCTET STRING ENCAPSULATES INTEGER}"},
       "30050403020105",
       {{"v", "020105"}}},
      {"recursion through SEQUENCE OF",
       {"Tree ::= SEQUENCE {", "     value\tINTEGER,", "     children\tSEQUENCE OF Tree OPTIONAL}"},
       "3011020101300C300A0201023005300302 0103",
       {{"/children/[0]/value", "02"}, {"/children/[0]/children/[0]/value", "03"}}},
      // A type that holds itself directly or through others: the field
      // takes the type when a value arrives, at any depth.
      {"recursion through OPTIONAL",
       {"T ::= SEQUENCE {", "     a\tINTEGER,", "     next\tT OPTIONAL}"},
       "300D020101300802010230030201 03",
       {{"a", "01"}, {"/next/a", "02"}, {"/next/next/a", "03"}, {"/next/next/next", "empty"}}},
      {"recursion under IMPLICIT and EXPLICIT tags",
       {"T ::= SEQUENCE {", "     a\tINTEGER,", "     l\t[0] IMPLICIT T OPTIONAL,",
        "     r\t[1] T OPTIONAL}"},
       "300F020101A003020102A10530030201 03",
       {{"/l/a", "02"}, {"/r//a", "03"}, {"/l/l", "empty"}}},
      {"mutual recursion",
       {"A ::= SEQUENCE {", "     n\tINTEGER,", "     b\tB OPTIONAL}", "B ::= SEQUENCE {",
        "     m\tBOOLEAN,", "     a\tA OPTIONAL}"},
       "3012020101300D0101FF30080201023003010100",
       {{"/b/m", "FF"}, {"/b/a/n", "02"}, {"/b/a/b/m", "00"}, {"/b/a/b/a", "empty"}}},
      {"recursion through a CHOICE",
       {"R ::= SEQUENCE {", "     t\tT}", "T ::= CHOICE {", "     leaf\tINTEGER,",
        "     pair\t[0] IMPLICIT P}", "P ::= SEQUENCE {", "     l\tT,", "     r\tT}"},
       "300DA00B020101A006020102020103",
       {{"t", "choice=pair"}, {"/t/l", "01"}, {"/t/r", "choice=pair"}, {"/t/r/r", "03"}}},
      {"IMPLICIT CHOICE alternative, implicit encoding",
       {"R ::= SEQUENCE {", "     c\tC}", "C ::= CHOICE {", "     a\t[0] IMPLICIT INTEGER,",
        "     b\tBOOLEAN}"},
       "3003800105",
       {{"c", "choice=a"}, {"c", "05"}}},
      {"IMPLICIT CHOICE alternative, explicit encoding",
       {"R ::= SEQUENCE {", "     c\tC}", "C ::= CHOICE {", "     a\t[0] IMPLICIT INTEGER,",
        "     b\tBOOLEAN}"},
       "3005A003020105",
       {{"c", "choice=a"}, {"c", "05"}}},
      {"IMPLICIT CHOICE alternative of a SEQUENCE, implicit encoding",
       {"R ::= SEQUENCE {", "     c\tC}", "C ::= CHOICE {", "     a\t[0] IMPLICIT X,",
        "     b\tBOOLEAN}", "X ::= SEQUENCE {", "     n\tINTEGER}"},
       "3005A003020105",
       {{"c", "choice=a"}, {"/c/n", "05"}}},
      {"IMPLICIT CHOICE alternative of a SEQUENCE, explicit encoding",
       {"R ::= SEQUENCE {", "     c\tC}", "C ::= CHOICE {", "     a\t[0] IMPLICIT X,",
        "     b\tBOOLEAN}", "X ::= SEQUENCE {", "     n\tINTEGER}"},
       "3007A00530030201 05",
       {{"c", "choice=a"}, {"/c//n", "05"}}},
      {"IMPLICIT CHOICE alternative whose SEQUENCE starts with a SEQUENCE, both forms in a list",
       {"L ::= SEQUENCE OF C", "C ::= CHOICE {", "     a\t[3] IMPLICIT X,", "     b\tBOOLEAN}",
        "X ::= SEQUENCE {", "     inner\tY,", "     n\tINTEGER OPTIONAL}", "Y ::= SEQUENCE {",
        "     m\tINTEGER}"},
       "3013A305300302010AA30A3008300302010102010B",
       {{"/[0]", "choice=a"},
        {"/[0]/inner/m", "0A"},
        {"/[1]", "choice=a"},
        {"/[1]//inner/m", "01"},
        {"/[1]//n", "0B"}}},
      {"recursion through an alias and an open type",
       {"R ::= SEQUENCE {", "     id\tOBJECT,", "     v\tP.&Type(&id)}", "P ::= TYPE-IDENTIFIER {",
        "     {Alias\tIDENTIFIED BY 1.2.3}}", "Alias ::= R"},
       "300D06022A033007 06022A05020107",
       {{"/v/id", "2A05"}, {"/v/v", "07"}}},
      {"alias of a structured type",
       {"R ::= SEQUENCE {", "     x\tX}", "X ::= Y", "Y ::= SEQUENCE {", "     n\tINTEGER}"},
       "3005300302012A",
       {{"/x/n", "2A"}}},
  };
  return cases;
}

class ModuleConstructs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitASN1Modules(); }
};

std::string ModuleText(const std::string& module, const std::vector<const char*>& body) {
  std::string text = module + " DEFINITIONS ::=\r\nBEGIN\r\n\r\n";
  for (const char* line : body) text += std::string(line) + "\r\n";
  return text + "END\r\n";
}

// Looks up each path from root and compares one property. A path that finds nothing ends this
// function at the ASSERT and skips the remaining checks of the case, but the caller still goes on
// to compare the encoding.
void RunChecks(TASN1Struct& root, const std::vector<Check>& checks) {
  for (const Check& c : checks) {
    SCOPED_TRACE(c.path);
    TASN1Struct* node = *c.path ? root.FindField(c.path) : &root;
    ASSERT_NE(node, nullptr);
    const std::string expect = c.expect;
    // An explicitly tagged field holds its value as item 0.
    TASN1Struct* value = node;
    // Only a constructed, non-universal field that is not IMPLICIT and has a single item is
    // unwrapped. For A003020107 under [0] INTEGER the check then sees 07 from the INTEGER inside;
    // an IMPLICIT field such as 830141 is read directly and gives 41.
    if (node->Cls() != kClsUniversal && !node->Implicit() && node->Constructed() &&
        node->ItemCount() == 1) {
      value = node->Items(0);
    }
    // The choice made and the emptiness belong to the field itself, so these two forms ask node,
    // not the unwrapped value; 7 is the length of "choice=".
    if (expect.rfind("choice=", 0) == 0) {
      EXPECT_EQ(node->ChoiceVarName(), expect.substr(7));
    } else if (expect == "empty") {
      EXPECT_TRUE(node->IsEmpty());
    } else {
      node = value;
      EXPECT_EQ(OctetsToHex(std::string(node->ContentView())), expect);
    }
  }
}

TEST_F(ModuleConstructs, EachConstructDecodesAndEncodesBack) {
  int n = 0;
  for (const ConstructCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Compiling a module name again drops its earlier types, so each case gets its own:
    // Construct1, Construct2 and so on.
    const std::string module = "Construct" + std::to_string(++n);
    ASN1Ref root;
    ASSERT_NO_THROW(root = test::Compile(ModuleText(module, c.body)));
    const std::string der = HexToOctets(c.value_hex);
    for (bool read_only : {false, true}) {
      SCOPED_TRACE(read_only ? "read-only" : "writable");
      // The compiled root is the pattern for both passes. Each pass decodes into a new node that
      // took over its type information, so the read-only pass also starts without a value.
      ASN1Ref value = ASN1Ref::Create();
      value->CopyTypeInfo(root.get(), false);
      value->SetReadOnly(read_only);
      ASSERT_NO_THROW(ASN1FromString(der, value));
      // Here the contents of v, 020105, are an INTEGER encoding in their own right. Decoding them
      // gives 05 in the encapsulated node, while v must still hold 020105 for the check and the
      // encoding below.
      if (std::string(c.name) == "ENCAPSULATES") {
        ASSERT_NE(test::DecodeEncapsulated(value->FindField("v")), nullptr);
        EXPECT_EQ(OctetsToHex(std::string(value->FindField("v")->Encapsulated()->ContentView())),
                  "05");
      }
      RunChecks(*value, c.checks);
      value->CalculateLength();
      // Fields left out of the input must stay out: 3003020109 has to come back without the
      // defaulted a and c, although their contents read 00 and 03.
      EXPECT_EQ(OctetsToHex(value->EncodeToString()), OctetsToHex(der));
    }
  }
}

// The embedded texts hold no type that contains itself: their templates
// have no recursive field, so they are the same as before recursive fields
// were kept unexpanded.
TEST_F(ModuleConstructs, EmbeddedTemplatesHaveNoRecursiveFields) {
  // A node may be reachable by several routes, so visited nodes are remembered by address; each is
  // examined once, and the walk would end on a cycle too.
  std::set<const TASN1Struct*> seen;
  std::function<void(const TASN1Struct*)> walk = [&](const TASN1Struct* node) {
    if (node == nullptr || !seen.insert(node).second) return;
    EXPECT_FALSE(node->TypeReferencePending()) << node->GetNamePath() << " " << node->TypeName();
    for (std::int32_t i = 0; i < node->ItemCount(); ++i) walk(node->Items(i));
    for (std::int32_t i = 0; i < node->ChoiceCount(); ++i) walk(node->Choices(i));
    walk(node->Template());
    walk(node->Encapsulated());
  };
  for (const char* module : {"PKIX-Cert", "PKIX-CRL", "CryptographicMessageSyntax", "CertStore"}) {
    const std::vector<std::string> names = TypeRegistry::Instance().TypeNames(module);
    // With an empty list the loop below would pass without examining a single type.
    EXPECT_FALSE(names.empty()) << module;
    for (const std::string& name : names) walk(TypeRegistry::Instance().Find(module, name).get());
  }
}

// Second readings of twins are budgeted against nested blow-up; a value
// holding thousands of explicit forms side by side stays well inside it.
TEST_F(ModuleConstructs, ManyExplicitTwinsInOneValueDecode) {
  // S starts with an INTEGER, but the contents of each A0 element start with 30. The reading as
  // S's own fields therefore fails and the explicit twin has to be taken, 5000 times side by side.
  ASN1Ref root = test::Compile(
      ModuleText("TwinList", {"L ::= SEQUENCE OF C", "C ::= CHOICE {", "     a\t[0] IMPLICIT S,",
                              "     b\tBOOLEAN}", "S ::= SEQUENCE {", "     n\tINTEGER}"}));
  std::string items;
  // Each item is 7 octets, A0 05 30 03 02 01 and a value; the mask keeps that value at 0 to 127, a
  // single octet that is not negative.
  for (int i = 0; i < 5000; ++i) items += HexToOctets("A00530030201") + static_cast<char>(i & 0x7F);
  const std::string der =
      HexToOctets("30") + EncodeLength(static_cast<std::int32_t>(items.size())) + items;
  ASN1Ref value = ASN1Ref::Create();
  value->CopyTypeInfo(root.get(), false);
  ASSERT_NO_THROW(ASN1FromString(der, value));
  ASSERT_EQ(value->ItemCount(), 5000);
  // 4999 = 39 * 128 + 7, so the last item holds 07.
  EXPECT_EQ(OctetsToHex(std::string(value->FindField("/[4999]//n")->ContentView())), "07");
}

TEST_F(ModuleConstructs, ImportsTakeTypesOfAnotherModule) {
  // ImpA has to be compiled first. Its result can be dropped because the registry keeps the types,
  // and the IMPORTS line of ImpB finds Inner there.
  test::Compile(ModuleText("ImpA", {"Inner ::= SEQUENCE {", "     n\tINTEGER}"}));
  ASN1Ref root =
      test::Compile(ModuleText("ImpB", {"IMPORTS Inner FROM ImpA;", "", "Outer ::= SEQUENCE {",
                                        "     in\tInner,", "     flag\tBOOLEAN}"}));
  EXPECT_EQ(root->ModuleName(), "ImpB");
  TASN1Struct* in = root->FindField("in");
  ASSERT_NE(in, nullptr);
  // An imported type keeps the name of the module that defined it, even as a field of a type from
  // ImpB.
  EXPECT_EQ(in->ModuleName(), "ImpA");
  ASN1Ref value = ASN1Ref::Create();
  value->CopyTypeInfo(root.get(), false);
  ASN1FromString(HexToOctets("30083003020107010100"), value);
  EXPECT_EQ(OctetsToHex(std::string(value->FindField("/in/n")->ContentView())), "07");
  // Only ImpB's own types are registered under ImpB.
  EXPECT_EQ(TypeRegistry::Instance().TypeNames("ImpB"), std::vector<std::string>{"Outer"});
}

}  // namespace
}  // namespace halvex
