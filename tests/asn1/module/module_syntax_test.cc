// The module-text dialect: type expressions, module layout, and every
// error a malformed text raises, with the line it names.
#include <gtest/gtest.h>

#include "tests/asn1/module_test_util.h"
#include "toolkit/asn1/module/internal/module_syntax.h"
#include "toolkit/asn1/module/internal/module_type_expression.h"
#include "toolkit/asn1/module/internal/module_type_names.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex {
namespace {

using test::ErrorOfCompiling;
using test::Lines;

// Runs sound and malformed module texts through the syntax layer and the compiler and pins down
// the exact outcome. Type expressions come from a table and are compared part by part with what
// ASN1ParseTypeName returns. Malformed modules go through ErrorOfCompiling, which yields message
// and line, so that both the wording and the line count are held fixed. Most of those texts are
// wrapped by Module, which supplies the header and END. The remaining tests cover the limits on
// nesting and size, the forms of header and import, and the adding and retyping of fields on a
// node.
struct ExpressionCase {
  const char* text;
  bool tagged;
  // Holds the class bits as they stand in an identifier octet: 00 universal, 40 application, 80
  // context-specific, C0 private.
  std::uint8_t cls;
  std::uint32_t tag;
  bool implicit;
  // The keyword in normal form: upper case with single blanks, so "bit   string" gives BIT STRING,
  // and OBJECT IDENTIFIER is shortened to OBJECT. A name that is no built-in type stays as
  // written.
  const char* word;
  // The universal tag number of the keyword, for example 2 for INTEGER, or -1 when the word names
  // a type defined elsewhere.
  int universal;
  const char* of_text;
  const char* encapsulates;
  const char* default_hex;  // nullptr: no DEFAULT
  bool optional;
  // The expression as it was written, with its tag and an OF part but without ENCAPSULATES,
  // DEFAULT and OPTIONAL. The original case and spacing are kept here.
  const char* type_name;
  // What follows the tag, again without DEFAULT and OPTIONAL, though ENCAPSULATES stays in. It is
  // empty for an untagged expression.
  const char* inner_text;
};

// In the sixth row, [0] gives class 80 and tag 0, IMPLICIT sets the flag, the word is Version with
// no universal number, and the DEFAULT octets are split off from both texts. The last two rows
// mark where reading stops: a comment after -- is dropped, and so is whatever follows OPTIONAL.
const ExpressionCase kExpressions[] = {
    {"INTEGER", false, 0x80, 0, false, "INTEGER", 2, "", "", nullptr, false, "INTEGER", ""},
    {"bit   string", false, 0x80, 0, false, "BIT STRING", 3, "", "", nullptr, false, "bit   string",
     ""},
    {"OBJECT IDENTIFIER", false, 0x80, 0, false, "OBJECT", 6, "", "", nullptr, false,
     "OBJECT IDENTIFIER", ""},
    {"T61STRING", false, 0x80, 0, false, "T61STRING", 20, "", "", nullptr, false, "T61STRING", ""},
    {"Version", false, 0x80, 0, false, "Version", -1, "", "", nullptr, false, "Version", ""},
    {"[0] IMPLICIT Version DEFAULT A003020100", true, 0x80, 0, true, "Version", -1, "", "",
     "A003020100", false, "[0] IMPLICIT Version", "Version"},
    {"[APPLICATION 1] CountryName OPTIONAL", true, 0x40, 1, false, "CountryName", -1, "", "",
     nullptr, true, "[APPLICATION 1] CountryName", "CountryName"},
    {"[context specific 7] EXPLICIT OCTET STRING", true, 0x80, 7, false, "OCTET STRING", 4, "", "",
     nullptr, false, "[context specific 7] EXPLICIT OCTET STRING", "OCTET STRING"},
    {"[PRIVATE 31] IMPLICIT INTEGER", true, 0xC0, 31, true, "INTEGER", 2, "", "", nullptr, false,
     "[PRIVATE 31] IMPLICIT INTEGER", "INTEGER"},
    {"[UNIVERSAL 12] IMPLICIT OCTET STRING", true, 0x00, 12, true, "OCTET STRING", 4, "", "",
     nullptr, false, "[UNIVERSAL 12] IMPLICIT OCTET STRING", "OCTET STRING"},
    {"SEQUENCE OF RevokedCertificate OPTIONAL", false, 0x80, 0, false, "SEQUENCE", 16,
     "RevokedCertificate", "", nullptr, true, "SEQUENCE OF RevokedCertificate", ""},
    {"SET OF SEQUENCE OF INTEGER", false, 0x80, 0, false, "SET", 17, "SEQUENCE OF INTEGER", "",
     nullptr, false, "SET OF SEQUENCE OF INTEGER", ""},
    {"OCTET STRING ENCAPSULATES CRLReason", false, 0x80, 0, false, "OCTET STRING", 4, "",
     "CRLReason", nullptr, false, "OCTET STRING", ""},
    {"[0] OCTET STRING ENCAPSULATES INTEGER DEFAULT A003040100", true, 0x80, 0, false,
     "OCTET STRING", 4, "", "INTEGER", "A003040100", false, "[0] OCTET STRING",
     "OCTET STRING ENCAPSULATES INTEGER"},
    {"BOOLEAN DEFAULT 010100 -- FALSE", false, 0x80, 0, false, "BOOLEAN", 1, "", "", "010100",
     false, "BOOLEAN", ""},
    {"INTEGER OPTIONAL whatever follows", false, 0x80, 0, false, "INTEGER", 2, "", "", nullptr,
     true, "INTEGER", ""},
};

TEST(ModuleTypeExpression, ParsesEveryPart) {
  for (const ExpressionCase& c : kExpressions) {
    SCOPED_TRACE(c.text);
    const TypeExpression e = ASN1ParseTypeName(c.text);
    EXPECT_EQ(e.tagged, c.tagged);
    // Class, tag number and inner text have a meaning for tagged expressions alone, so the values
    // in the untagged rows are not compared.
    if (c.tagged) {
      EXPECT_EQ(e.cls, c.cls);
      EXPECT_EQ(e.tag, c.tag);
      EXPECT_EQ(e.inner_text, c.inner_text);
    }
    EXPECT_EQ(e.implicit, c.implicit);
    EXPECT_EQ(e.word, c.word);
    EXPECT_EQ(e.universal, c.universal);
    EXPECT_EQ(e.of_text, c.of_text);
    EXPECT_EQ(e.encapsulates, c.encapsulates);
    EXPECT_EQ(e.has_default, c.default_hex != nullptr);
    if (c.default_hex != nullptr) {
      EXPECT_EQ(OctetsToHex(e.default_octets), c.default_hex);
    }
    EXPECT_EQ(e.optional, c.optional);
    EXPECT_EQ(e.type_name, c.type_name);
  }
}

TEST(ModuleTypeExpression, MalformedTextNamesTheRest) {
  // The message quotes the text from the point where parsing got stuck. After a valid INTEGER that
  // is just BOGUS; a faulty tag consumes nothing, so the whole text is quoted; a bad DEFAULT is
  // quoted from its keyword on. Hex digits must come in pairs, hence the failure of 010, and
  // 4294967295, the largest 32-bit number, is refused as a tag.
  const std::pair<const char*, const char*> cases[] = {
      {"INTEGER BOGUS", "BOGUS"},
      {"[0 INTEGER", "[0 INTEGER"},
      {"[APPLICATION x] INTEGER", "[APPLICATION x] INTEGER"},
      {"[4294967295] INTEGER", "[4294967295] INTEGER"},
      {"[3]", "[3]"},
      {"BOOLEAN DEFAULT 0G", "DEFAULT 0G"},
      {"BOOLEAN DEFAULT 010", "DEFAULT 010"},
      {"SEQUENCE OF", "OF"},
      {"OCTET STRING ENCAPSULATES", "ENCAPSULATES"},
  };
  for (const auto& c : cases) {
    const char* text = c.first;
    const char* rest = c.second;
    SCOPED_TRACE(text);
    EXPECT_EQ(test::ErrorOf([&] { ASN1ParseTypeName(text); }),
              std::string("ASN1ParseTypeName: Syntax error in token \"") + rest + "\"");
  }
  EXPECT_TRUE(ASN1ParseTypeName("  -- only a comment").IsEmpty());
}

// A module whose fourth line on is `body`.
std::string Module(std::initializer_list<std::string_view> body) {
  std::string text = Lines({"M DEFINITIONS ::=", "BEGIN", ""});
  for (std::string_view line : body) {
    text += line;
    text += "\r\n";
  }
  return text + "END\r\n";
}

struct ErrorCase {
  const char* name;
  std::string text;
  // A text ending in a line break is compared as a prefix, any other in full.
  std::string message;
  // The line the error must name, counted from 1, or 0 where the fault belongs to no single line,
  // as with a module that defines nothing.
  int line;
};

TEST(ModuleErrors, EveryMalformedTextGivesItsMessageAndLine) {
  // One character over the limit, so the shortest line that must be refused.
  const std::string long_line(kMaxModuleLineLength + 1, 'x');
  // The line reported depends on the kind of error. An unbalanced brace is charged to the line
  // where the definition starts, even if the text runs on, while a fault inside a field names that
  // field's own line. Inserting a line into a body therefore shifts the expected numbers.
  const ErrorCase cases[] = {
      {"second line not BEGIN",
       Lines({"M DEFINITIONS ::=", "X ::= INTEGER", "Y ::= INTEGER", "END"}), "Illegal format", 2},
      {"fewer than four lines", Lines({"M DEFINITIONS ::=", "BEGIN", "END"}), "Illegal format", 2},
      {"no END", Lines({"M DEFINITIONS ::=", "BEGIN", "", "X ::= INTEGER"}),
       "Illegal format: Expected \"END\" not found", 4},
      {"no definition", Module({"-- nothing here"}), "Illegal format", 0},
      {"brace never closed", Module({"X ::= SEQUENCE {", "     a\tINTEGER,", "Y ::= INTEGER"}),
       "Illegal format: Unbalanced braces in the definition of \"X\"", 4},
      {"brace open at END", Module({"X ::= CHOICE {", "     a\tINTEGER,"}),
       "Illegal format: Unbalanced braces in the definition of \"X\"", 4},
      {"extra field after the closing brace",
       Module({"X ::= SEQUENCE {", "     a\tINTEGER}", "     b\tINTEGER}"}),
       "Illegal format: Line 6 belongs to no definition", 6},
      {"field without blank", Module({"X ::= SEQUENCE {", "     aINTEGER}"}),
       "Illegal format: Expected blank space not found in \"aINTEGER}\".", 5},
      {"dot in a field type", Module({"X ::= SEQUENCE {", "     a\tFoo.Bar}"}),
       "Illegal format: Illegal use of symbol \".\" in \"a\tFoo.Bar}\".", 5},
      {"field without terminator", Module({"X ::= SEQUENCE {", "     a\tINTEGER", "}"}),
       "Illegal format: Expected line termination not found.", 5},
      {"open type without &",
       Module({"X ::= SEQUENCE {", "     a\tOBJECT,", "     p\tAlgorithmID.&Type(a)}"}),
       "Illegal format: Expected symbol \"&\" not found", 6},
      {"open type without )",
       Module({"X ::= SEQUENCE {", "     a\tOBJECT,", "     p\tAlgorithmID.&Type(&a}"}),
       "Illegal format: Expected symbol \")\" not found", 6},
      {"open type line without {",
       Module({"X ::= TYPE-IDENTIFIER {", "     NULL\tIDENTIFIED BY 1}}"}),
       "Illegal format: Expected symbol \"{\" not found in the string \r\n     NULL\tIDENTIFIED BY "
       "1}}",
       5},
      {"open type line without IDENTIFIED BY",
       Module({"X ::= TYPE-IDENTIFIER {", "     {NULL\t1}}"}),
       "Syntax error: Expected token \"IDENTIFIED BY\" not found", 5},
      {"CHOICE line without blank", Module({"X ::= CHOICE {", "     aINTEGER}"}),
       "Illegal format: Expected blank space not found", 5},
      {"CHOICE without brace", Module({"X ::= CHOICE"}),
       "Illegal format: Expected symbol \"{\" not found in the string \r\nX ::= CHOICE", 4},
      {"unknown type", Module({"X ::= SEQUENCE {", "     a\tNoSuchType}"}),
       "Illegal format: Unknown type \"NoSuchType\" in line 5", 5},
      {"unknown alias", Module({"X ::= NoSuchType"}),
       "Illegal format: Unknown type \"NoSuchType\" in line 4", 4},
      {"over-long line", Module({long_line}),
       "Illegal format: Line 4 is longer than 4096 characters", 4},
      {"imports from itself", Module({"IMPORTS X FROM M;", "X ::= INTEGER"}),
       "Illegal format: Module \"M\" imports from itself", 4},
      {"IMPORTS without FROM", Module({"IMPORTS X, Y;", "X ::= INTEGER"}),
       "Illegal format: Expected token \"FROM\" not found", 4},
      {"IMPORTS without ;", Module({"IMPORTS X FROM Other", "X ::= INTEGER"}),
       "Illegal format: Expected symbol \";\" not found", 4},
      {"import from a module nobody registered",
       Module({"IMPORTS Foo FROM NotRegistered;", "X ::= SEQUENCE {", "     a\tFoo}"}),
       "Illegal format: Unknown type \"Foo\" in line 6", 6},
      {"bad type expression", Module({"X ::= SEQUENCE {", "     a\tINTEGER BOGUS}"}),
       "ASN1ParseTypeName: Syntax error in token \"BOGUS\"", 5},
      {"unknown OID arc name", Module({"foo OBJECT IDENTIFIER ::= { nosuch 1 }", "X ::= INTEGER"}),
       "RegisterOID: Unknown identifier nosuch", 4},
      {"empty OID declaration", Module({"foo OBJECT IDENTIFIER ::= { }", "X ::= INTEGER"}),
       "RegisterOID: Illegal declaration", 4},
      {"unregistered identifier",
       Module({"X ::= TYPE-IDENTIFIER {", "     {NULL\tIDENTIFIED BY nosuchname}}"}),
       "TextToOID: Illegal object identifier nosuchname", 5},
      {"malformed DEFAULT value", Module({"X ::= SEQUENCE {", "     a\tBOOLEAN DEFAULT 0105}"}),
       "Failure streaming default value:\r\n", 5},
      {"open type that is not one",
       Module({"X ::= SEQUENCE {", "     a\tOBJECT,", "     p\tY.&Type(&a)}", "Y ::= INTEGER"}),
       "Illegal format: \"Y\" is not a TYPE-IDENTIFIER in line 6", 6},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::CompileError error = ErrorOfCompiling(c.text);
    // The message for a bad DEFAULT goes on with details after the line break, so the comparison
    // ends there. Its value 0105 is valid hex but announces five content octets that do not
    // follow, so the failure comes from decoding it and not from reading the expression.
    if (c.message.back() == '\n') {
      EXPECT_EQ(error.message.substr(0, c.message.size()), c.message);
    } else {
      EXPECT_EQ(error.message, c.message);
    }
    EXPECT_EQ(error.line, c.line);
  }
}

TEST(ModuleErrors, RecursiveAndMultiplyingTextsAreBounded) {
  // A chain of definitions deeper than the compiler nests.
  std::string chain = Lines({"M DEFINITIONS ::=", "BEGIN", ""});
  // T0 refers to T1, T1 to T2 and so on, and the INTEGER at the end lies kMaxTypeNesting + 5
  // references down, past the limit whatever its value is.
  for (int i = 0; i < kMaxTypeNesting + 5; ++i) {
    chain += "T" + std::to_string(i) + " ::= SEQUENCE {\r\n     a\tT" + std::to_string(i + 1) +
             " OPTIONAL}\r\n";
  }
  chain += "T" + std::to_string(kMaxTypeNesting + 5) + " ::= INTEGER\r\nEND\r\n";
  // 48 is the length of the expected text, so whatever the message adds after it is ignored.
  EXPECT_EQ(ErrorOfCompiling(chain).message.substr(0, 48),
            "Illegal format: Type definitions nested too deep");
  // Each type holds two of the previous one: the copies double per line.
  std::string doubling = Lines({"M DEFINITIONS ::=", "BEGIN", ""});
  // D40 holds two D39, each of those two D38, and so on, which would make 2 to the power of 40
  // copies of D0 from a text of some eighty lines. The compiler has to give up on the growing
  // size, since expanding it in full is not feasible.
  for (int i = 40; i > 0; --i) {
    doubling += "D" + std::to_string(i) + " ::= SEQUENCE {\r\n     a\tD" + std::to_string(i - 1) +
                ",\r\n     b\tD" + std::to_string(i - 1) + "}\r\n";
  }
  doubling += "D0 ::= INTEGER\r\nEND\r\n";
  EXPECT_EQ(ErrorOfCompiling(doubling).message.substr(0, 40),
            "Illegal format: Module text too large (m");
}

TEST(ModuleSyntax, ModuleNameHeaderForms) {
  EXPECT_EQ(ParseModuleText(Lines({"CryptographicMessageSyntax { iso(1) member-body(2) 1 } "
                                   "DEFINITIONS ::=",
                                   "BEGIN", "X ::= INTEGER", "END"}))
                .name,
            "CryptographicMessageSyntax");
  EXPECT_EQ(
      ParseModuleText(Lines({"Two", "DEFINITIONS ::=", "BEGIN", "X ::= INTEGER", "END"})).name,
      "Two");
  // A text without a header is accepted at this level and leaves the name empty.
  EXPECT_EQ(ParseModuleText(Lines({"-- no header", "BEGIN", "X ::= INTEGER", "END"})).name, "");
  const ModuleSyntax s =
      ParseModuleText(Lines({"M DEFINITIONS ::=", "BEGIN", "IMPORTS a, b FROM A c FROM B;",
                             "ub INTEGER ::= 5", "X ::= INTEGER", "X ::= BOOLEAN", "END"}));
  // One IMPORTS statement may hold several groups with nothing but a blank between them. A FROM
  // closes the names before it, so a and b belong to A, and c to B. The count is asserted first
  // because the elements are indexed next.
  ASSERT_EQ(s.imports.size(), 2u);
  EXPECT_EQ(s.imports[0].module, "A");
  EXPECT_EQ(s.imports[0].names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.imports[1].names, (std::vector<std::string>{"c"}));
  ASSERT_NE(s.Find("X"), nullptr);
  EXPECT_EQ(s.Find("X")->body, "INTEGER");  // duplicates keep the first line
  EXPECT_EQ(s.Find("ub"), nullptr);         // a value assignment is no type
}

TEST(ModuleTypeNames, NodeOperationErrors) {
  ASN1Ref node = ASN1Ref::Create();
  SetTypeName(*node, "SEQUENCE");
  // The three failures differ in cause: a new direct child is named without a slash, a longer path
  // needs an existing parent, and an index can point to a child but cannot create one.
  EXPECT_EQ(test::ErrorOf([&] { AddField(*node, "/x", "INTEGER"); }), "Illegal VarName");
  EXPECT_EQ(test::ErrorOf([&] { AddField(*node, "/nowhere/x", "INTEGER"); }), "Path not found");
  EXPECT_EQ(test::ErrorOf([&] { AddField(*node, "[0]", "INTEGER"); }), "Path not found");
  TASN1Struct* inner = AddField(*node, "inner", "SEQUENCE");
  TASN1Struct* deep = AddField(*node, "/inner/x", "[2] IMPLICIT INTEGER OPTIONAL");
  EXPECT_EQ(inner->ItemCount(), 1);
  EXPECT_EQ(deep->VarName(), "x");
  EXPECT_TRUE(deep->Implicit());
  EXPECT_TRUE(deep->Optional());
  // The [2] replaces the INTEGER's own tag in the encoding, so the node remembers the hidden one
  // separately.
  EXPECT_EQ(deep->ImplicitTag(), kTagInteger);
  // The replacement type has to come without a tag of its own, because the field already carries
  // one. On a field that is not implicit, such as plain below, the call itself is a misuse and
  // raises an assertion.
  EXPECT_EQ(test::ErrorOf([&] { SetImplicitTypeName(*deep, "[1] INTEGER"); }), "Illegal type name");
  TASN1Struct* plain = AddField(*node, "plain", "INTEGER");
  EXPECT_THROW(SetImplicitTypeName(*plain, "INTEGER"), EAssertionFailed);
  // Retyping an existing field by name.
  AddField(*node, "plain", "BOOLEAN");
  // Adding under an existing name changes that node in place: the count stays at inner and plain,
  // and the pointer obtained earlier sees the new tag.
  EXPECT_EQ(node->ItemCount(), 2);
  EXPECT_EQ(plain->Tag(), kTagBoolean);
}

}  // namespace
}  // namespace halvex
