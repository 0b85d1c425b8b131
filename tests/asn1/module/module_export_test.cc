// Module text output and the type registry: compiling what was exported
// gives the same templates, the CertStore text is written back exactly,
// the encoded-content block restores type and value, CHOICE and open
// types take any number of alternatives, and the registry keeps modules
// apart.
#include <gtest/gtest.h>

#include "tests/asn1/module_test_util.h"
#include "toolkit/asn1/module/internal/module_type_names.h"
#include "toolkit/asn1/module/module_texts.h"
#include "toolkit/asn1/module/module_writer.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex {
namespace {

using test::Lines;

// The type information of a template, as text (module names left out:
// a copy compiled under another name must compare equal).
void Describe(const TASN1Struct* n, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  // Levels 0 to 10 are described and anything deeper becomes "...", which bounds the text; two
  // templates that differ only below that compare equal.
  if (depth > 10) {
    out += "...\n";
    return;
  }
  // Flags and optional parts are written only when set, so a missing marker counts in the
  // comparison as much as a present one.
  out += n->VarName() + ":" + n->TypeName() + " cls=" + std::to_string(n->Cls()) +
         " tag=" + std::to_string(n->Tag()) + (n->Constructed() ? " c" : "") +
         (n->Implicit() ? " implicit=" + std::to_string(n->ImplicitTag()) + n->ImplicitTypeName()
                        : "") +
         (n->Optional() ? " optional" : "") +
         (n->HasDefault() ? " default=" + OctetsToHex(n->DefaultValue()) : "") +
         (n->TypeIdentified() ? " open(" + n->IDField() + ")" : "") +
         (n->IdentifiedBy().empty() ? "" : " id=" + OctetsToHex(n->IdentifiedBy())) + "\n";
  for (std::int32_t i = 0; i < n->ItemCount(); ++i) Describe(n->Items(i), depth + 1, out);
  for (std::int32_t i = 0; i < n->ChoiceCount(); ++i) {
    // Items, alternatives, the element template and the encapsulated type all sit one level
    // deeper. The lines "|", "of" and "encapsulates" keep them apart, so an alternative cannot
    // read like an item.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "|\n";
    Describe(n->Choices(i), depth + 1, out);
  }
  if (n->Template() != nullptr) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "of\n";
    Describe(n->Template(), depth + 1, out);
  }
  if (n->Encapsulated() != nullptr) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "encapsulates\n";
    Describe(n->Encapsulated(), depth + 1, out);
  }
}

std::string Describe(const TASN1Struct* n) {
  std::string out;
  Describe(n, 0, out);
  return out;
}

// Replaces the module name in the header alone. Matching the name together with " DEFINITIONS ::="
// rejects a longer name such as "PKIX-Cert-Copy" where "PKIX-Cert" is expected. The EXPECT only
// records a mismatch; the cut is made regardless.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  const std::string header = from + " DEFINITIONS ::=";
  EXPECT_EQ(text.rfind(header, 0), 0u);
  return to + text.substr(from.size());
}

class ModuleExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitASN1Modules(); }
};

TEST_F(ModuleExport, CompilingTheExportGivesTheSameTemplates) {
  struct Root {
    TASN1Struct* node;
    const char* module;
  };
  const Root roots[] = {{PKIXCertRoot(), "PKIX-Cert"},
                        {PKIXCRLRoot(), "PKIX-CRL"},
                        {CMSRoot(), "CryptographicMessageSyntax"},
                        {CertStoreRoot(), "CertStore"}};
  for (const Root& r : roots) {
    SCOPED_TRACE(r.module);
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(r.node->ModuleName(), r.module);
    std::vector<std::string> names;
    // names receives the types the writer defined, the root's own first, and drives the comparison
    // below.
    const std::string exported = ModuleTextOf(*r.node, &names);
    const std::string copy_name = std::string(r.module) + "-Copy";
    ASN1Ref copy;
    // Compiled under its old name, the text would replace the very types it is to be compared
    // with.
    ASSERT_NO_THROW(copy = test::Compile(Renamed(exported, r.module, copy_name)));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], r.node->TypeName());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      ASN1Ref original = TypeRegistry::Instance().Find(r.module, name);
      ASN1Ref compiled = TypeRegistry::Instance().Find(copy_name, name);
      ASSERT_TRUE(original);
      ASSERT_TRUE(compiled);
      EXPECT_EQ(Describe(compiled.get()), Describe(original.get()));
    }
    // Written again, the copy reads the same.
    EXPECT_EQ(Renamed(ModuleTextOf(*copy), copy_name, r.module), exported);
  }
}

// Recursive fields are written as the references they are, and the text
// compiles to the same templates; a value several levels deep travels in
// the encoded-content block.
TEST_F(ModuleExport, RecursiveTypesAreWrittenAsReferences) {
  // T reaches itself directly through next, and by way of U under an explicit tag. Expanding
  // either would never end, so the text must name T again in both places.
  ASN1Ref root =
      test::Compile(Lines({"Rec DEFINITIONS ::=", "BEGIN", "", "T ::= SEQUENCE {",
                           "     a\tINTEGER,", "     next\tT OPTIONAL,", "     u\tU OPTIONAL}", "",
                           "U ::= SEQUENCE {", "     t\t[0] T}", "", "END"}));
  const std::string exported = ModuleTextOf(*root);
  EXPECT_NE(exported.find("     next\tT OPTIONAL,\r\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("     t\t[0] T}\r\n"), std::string::npos) << exported;
  ASN1Ref copy = test::Compile(Renamed(exported, "Rec", "Rec-Copy"));
  // This comparison has to precede the compile of the value's text below, which keeps the name Rec
  // and so replaces the registered originals.
  for (const char* name : {"T", "U"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Describe(TypeRegistry::Instance().Find("Rec-Copy", name).get()),
              Describe(TypeRegistry::Instance().Find("Rec", name).get()));
  }
  ASN1Ref value = ASN1Ref::Create();
  value->CopyTypeInfo(root.get(), false);
  // T { 1, next T { 2 }, u U { [0] T { 3 } } }
  const std::string der = HexToOctets("30 11 020101 3003020102 3007 A005 3003 020103");
  ASN1FromString(der, value);
  // The empty step in the path enters the [0] tag: A0 05 wraps 30 03 02 01 03, whose a is 03.
  EXPECT_EQ(OctetsToHex(std::string(value->FindField("/u/t//a")->ContentView())), "03");
  // The module text supplies the type and the block after it the value, so one compile gives back
  // a filled tree.
  ASN1Ref restored = test::Compile(ModuleTextOf(*value) + EncodedContentBlock(*value));
  restored->CalculateLength();
  EXPECT_EQ(restored->EncodeToString(), der);
}

TEST_F(ModuleExport, ExportUsesTheEmbeddedLayout) {
  // The writer ends its last line with CR LF, which the embedded text lacks; apart from that the
  // two must match octet for octet.
  EXPECT_EQ(ModuleTextOf(*CertStoreRoot()), std::string(CertStoreModuleText()) + "\r\n");
  const std::string cert = ModuleTextOf(*PKIXCertRoot());
  // The strings sample the writing rules: a default appears as a whole encoding (A003020100 is
  // INTEGER 0 inside tag [0]), an identifier with a known name by that name, arcs without one as
  // numbers in parentheses, and a field line with five spaces before the name and a tab after it.
  for (const char* line :
       {"Certificate ::= SEQUENCE {\r\n     tbsCertificate\tTBSCertificate,\r\n",
        "     version\t[0] IMPLICIT Version DEFAULT A003020100,\r\n",
        "     extensions\t[3] IMPLICIT ImplExtensions OPTIONAL}\r\n",
        "     parameters\tAlgorithmID.&Type(&algorithm) OPTIONAL}\r\n",
        "     subjectPublicKey\tEncapsulatedPublicKey.&Type(&/algorithm/algorithm)}\r\n",
        "     {NULL\tIDENTIFIED BY rsaEncryption}|\r\n",
        "sha256 OBJECT IDENTIFIER ::= {  (2) (16) (840) (1) (101) (3) (4) (2) 1 }\r\n",
        "     {TerminalType\tIDENTIFIED BY 23}}\r\n",
        "EncapsulatedRSAKey ::= BIT STRING ENCAPSULATES RSAKey\r\n",
        "RDNSequence ::= SEQUENCE OF RelativeDistinguishedName\r\n",
        "     directoryName\t[4] Name,\r\n",
        "     otherName\t[0] IMPLICIT AnotherName,\r\n     rfc822Name\t[1] IMPLICIT IA5String,\r\n",
        "PhysicalDeliveryOfficeName ::= PDSParameter\r\n"}) {
    EXPECT_NE(cert.find(line), std::string::npos) << line;
  }
  const std::string crl = ModuleTextOf(*PKIXCRLRoot());
  // Types of another module are imported by name rather than defined again.
  EXPECT_NE(crl.find("IMPORTS AlgorithmIdentifier, Name, Time"), std::string::npos);
  EXPECT_NE(crl.find("{EncapsulatedCRLReason\tIDENTIFIED BY 2.5.29.21}|"), std::string::npos);
}

TEST_F(ModuleExport, EncodedContentBlockRestoresTypeAndValue) {
  const std::string der = test::Fixture("leaf_ec.der");
  ASN1Ref cert = NewTypedNode("Certificate");
  cert->SetReadOnly(true);
  ASN1FromString(der, cert);
  MemoryStream out;
  cert->SaveToStream(out, 3);
  std::string text = out.ToString();
  EXPECT_NE(text.find("\r\n-----BEGIN ENCODED CONTENT-----\r\nContent-Encoding: Base64\r\n"),
            std::string::npos);
  // 31 is the length of the end line: 29 characters and CR LF.
  EXPECT_EQ(text.substr(text.size() - 31), "-----END ENCODED CONTENT-----\r\n");
  // Lines of the block hold 76 characters.
  const std::size_t block = text.find("Base64\r\n") + 8;
  // 76 Base64 characters carry 57 octets; the first line is the one measured here.
  EXPECT_EQ(text.find("\r\n", block) - block, 76u);
  // The new module name keeps the load from replacing the PKIX-Cert types that other tests use.
  MemoryStream in(Renamed(text, "PKIX-Cert", "PKIX-Cert-Value"));
  ASN1Ref restored = ASN1Ref::Create();
  restored->SetKeepDecodedMarkers(true);  // write back every field read, as wrappers do
  // The result equals the stream's size, so text and block were both read to the end.
  EXPECT_EQ(restored->LoadFromStream(in, 2), static_cast<std::int64_t>(in.Size()));
  EXPECT_EQ(restored->TypeName(), "Certificate");
  EXPECT_EQ(restored->EncodeToString(), der);
  EXPECT_EQ(restored->FindField("/tbsCertificate/subjectPublicKeyInfo/algorithm/algorithm")
                ->AsOIDString(),
            "1.2.840.10045.2.1");
}

// More than 32 alternatives: all of them are kept and selectable (the list
// grows; nothing is written past it or dropped).
TEST_F(ModuleExport, ChoiceAndOpenTypeTakeAnyNumberOfAlternatives) {
  // Tags run from 0 to 39 in both lists while the identifiers run from 1 to 40, so identifier 40
  // belongs to index 39.
  constexpr int kAlternatives = 40;
  std::string text =
      Lines({"Many DEFINITIONS ::=", "BEGIN", "", "R ::= SEQUENCE {", "     c\tManyC,",
             "     kind\tINTEGER,", "     v\tManyO.&Type(&kind)}", "ManyC ::= CHOICE {"});
  for (int i = 0; i < kAlternatives; ++i) {
    text += "     a" + std::to_string(i) + "\t[" + std::to_string(i) + "] IMPLICIT OCTET STRING" +
            (i + 1 < kAlternatives ? ",\r\n" : "}\r\n");
  }
  text += "ManyO ::= TYPE-IDENTIFIER {\r\n";
  for (int i = 0; i < kAlternatives; ++i) {
    text += "     {[" + std::to_string(i) + "] IMPLICIT BOOLEAN\tIDENTIFIED BY " +
            std::to_string(i + 1) + (i + 1 < kAlternatives ? "}|\r\n" : "}}\r\n");
  }
  text += "END\r\n";
  ASN1Ref root = test::Compile(text);
  ASN1Ref choice = NewTypedNode("ManyC");
  // The twin of an IMPLICIT alternative is its explicitly encoded reading, which makes 80 here;
  // the rows of an open type get none and stay at 40.
  EXPECT_EQ(choice->ChoiceCount(), 2 * kAlternatives);  // each IMPLICIT one has its twin
  EXPECT_EQ(NewTypedNode("ManyO")->ChoiceCount(), kAlternatives);
  // c: [39] IMPLICIT OCTET STRING "A"; kind 40; v: [39] IMPLICIT BOOLEAN TRUE.
  const std::string der = HexToOctets("300B 9F270141 020128 9F2701FF");
  ASN1Ref value = ASN1Ref::Create();
  value->CopyTypeInfo(root.get(), false);
  ASN1FromString(der, value);
  EXPECT_EQ(value->FindField("c")->ChoiceVarName(), "a39");
  EXPECT_EQ(value->FindField("v")->ChoiceIndex(), kAlternatives - 1);
  EXPECT_EQ(std::string(value->FindField("v")->ContentView()), "\xFF");
  EXPECT_EQ(value->EncodeToString(), der);
}

TEST_F(ModuleExport, RegistryKeepsModulesApartAndReplacesThem) {
  TypeRegistry& registry = TypeRegistry::Instance();
  test::Compile(Lines({"RegA DEFINITIONS ::=", "BEGIN", "X ::= SEQUENCE {", "     n\tINTEGER}",
                       "Y ::= SET OF X", "END"}));
  EXPECT_EQ(registry.TypeNames("RegA"), (std::vector<std::string>{"X", "Y"}));
  // Compiling the module again releases its previous types.
  test::Compile(
      Lines({"RegA DEFINITIONS ::=", "BEGIN", "Z ::= CHOICE {", "     b\tBOOLEAN}", "END"}));
  EXPECT_EQ(registry.TypeNames("RegA"), std::vector<std::string>{"Z"});
  // Texts without a module name add to "(Default)".
  test::Compile(Lines({"-- first", "BEGIN", "D1 ::= SEQUENCE {", "     n\tINTEGER}", "END"}));
  test::Compile(Lines({"-- second", "BEGIN", "D2 ::= SEQUENCE {", "     n\tINTEGER}", "END"}));
  // Membership is tested instead of the exact list, because the registry is shared by the whole
  // program and other texts without a module name add here too.
  const std::vector<std::string> defaults = registry.TypeNames("(Default)");
  EXPECT_NE(std::find(defaults.begin(), defaults.end(), "D1"), defaults.end());
  EXPECT_NE(std::find(defaults.begin(), defaults.end(), "D2"), defaults.end());
  EXPECT_EQ(registry.Find("(Default)", "d1")->ModuleName(), "(Default)");  // case ignored
  // Untyped nodes take a registered type by name.
  ASN1Ref node = ASN1Ref::Create();
  // SetTypeName records just the name: the tag stays kAnyTag until ResolveTypeReference finds the
  // type, here the embedded Validity, ignoring case. True means that a type was taken on; a second
  // call has nothing left to do and returns false.
  SetTypeName(*node, "validity");
  EXPECT_EQ(node->Tag(), kAnyTag);
  EXPECT_TRUE(ResolveTypeReference(*node));
  EXPECT_EQ(node->Tag(), kTagSequence);
  EXPECT_EQ(node->ItemCount(), 2);
  EXPECT_FALSE(ResolveTypeReference(*node));  // typed now
  // An implicitly tagged node takes the type as its underlying type.
  ASN1Ref tagged = ASN1Ref::Create();
  // The tag [1] remains the node's own, and the SEQUENCE tag of Validity goes to ImplicitTag,
  // where the underlying type can still be read.
  SetTypeName(*tagged, "[1] IMPLICIT Validity");
  EXPECT_EQ(tagged->ImplicitTag(), kAnyTag);
  EXPECT_TRUE(ResolveTypeReference(*tagged));
  EXPECT_EQ(tagged->Cls(), kClsContext);
  EXPECT_EQ(tagged->Tag(), 1u);
  EXPECT_EQ(tagged->ImplicitTag(), kTagSequence);
  EXPECT_EQ(tagged->ItemCount(), 2);
  // A field added with a value takes a copy of it and the expression's markers.
  ASN1Ref value = ASN1Ref::Create();
  ASN1FromString(HexToOctets("020105"), value);
  ASN1Ref holder = ASN1Ref::Create();
  SetTypeName(*holder, "SEQUENCE");
  TASN1Struct* field = AddField(*holder, "n", "INTEGER OPTIONAL", value.get());
  EXPECT_NE(field, value.get());
  EXPECT_EQ(field->VarName(), "n");
  EXPECT_TRUE(field->Optional());
  EXPECT_EQ(std::string(field->ContentView()), "\x05");
  ASN1Ref unknown = ASN1Ref::Create();
  SetTypeName(*unknown, "NoSuchTypeAnywhere");
  // An unknown name is reported by the result, not by an exception.
  EXPECT_FALSE(ResolveTypeReference(*unknown));
}

TEST_F(ModuleExport, WrittenNamesAreSkippedAndCollected) {
  // The list works both ways: names already in it count as written and are skipped, and names
  // written now are appended, so Certificate lands at index 1.
  std::vector<std::string> written = {"TBSCertificate"};
  const std::string text = ModuleTextOf(*PKIXCertRoot(), &written);
  EXPECT_EQ(text.find("TBSCertificate ::="), std::string::npos);
  EXPECT_NE(text.find("AlgorithmIdentifier ::= SEQUENCE"), std::string::npos);
  EXPECT_EQ(written[0], "TBSCertificate");
  EXPECT_EQ(written[1], "Certificate");
}

}  // namespace
}  // namespace halvex
