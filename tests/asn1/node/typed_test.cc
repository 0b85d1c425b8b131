// Typed decoding against hand-built type information: OPTIONAL and
// DEFAULT fields, the IMPLICIT/EXPLICIT fallback, CHOICE, open types, SET
// OF ordering, copying and comparison.
#include <gtest/gtest.h>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex {
namespace {

using test::Decode;
using test::ErrorOf;
using test::Hex;
using test::ToHex;

// Adds one typed component to owner and hands back a raw pointer to it. Callers use that pointer
// only while they hold the tree it belongs to. Order matters: fields are matched against the input
// in the order they were added.
TASN1Struct* AddField(TASN1Struct* owner, const char* name, std::uint8_t cls, bool constructed,
                      std::uint32_t tag) {
  TASN1Struct* f = owner->AddComposeField(cls, constructed, tag);
  f->SetVarName(name);
  f->SetTyped(true);
  return f;
}

// The type name matters beyond messages: a source without one does not share its type information
// with the nodes that CopyTypeInfo fills.
ASN1Ref NewSequence() {
  ASN1Ref seq;
  CreateNode(seq, kClsUniversal, true, kTagSequence);
  seq->SetTyped(true);
  seq->SetTypeNameText("Sample");
  return seq;
}

// Sample ::= SEQUENCE { a INTEGER, b BOOLEAN DEFAULT FALSE,
//                       c [0] IMPLICIT OCTET STRING OPTIONAL, d IA5String }
ASN1Ref SampleType() {
  ASN1Ref seq = NewSequence();
  AddField(seq.get(), "a", kClsUniversal, false, kTagInteger);
  TASN1Struct* b = AddField(seq.get(), "b", kClsUniversal, false, kTagBoolean);
  // The default is a complete encoding, not bare contents: tag 1, length 1, value 00. A decoded
  // node that lacks the field then shows just the one octet 00 as its contents.
  b->SetDefaultValue(Hex("01 01 00"));
  b->SetHasDefault(true);
  // The field's own identifier is what stands in the input, so 80 introduces it. The implicit tag
  // only records the type underneath, here OCTET STRING.
  TASN1Struct* c = AddField(seq.get(), "c", kClsContext, false, 0);
  c->SetImplicit(true);
  c->SetImplicitTag(kTagOctetString);
  c->SetOptional(true);
  AddField(seq.get(), "d", kClsUniversal, false, kTagIA5String);
  return seq;
}

// Decodes der into a new node that has first taken over type, so one type can serve many decodes.
// Type information and read-only mode both have to be in place before ASN1FromString runs, because
// they steer the decoding. Callers pass temporaries even with read_only set and use the node
// afterwards, so it must not depend on der once this returns.
ASN1Ref DecodeAs(TASN1Struct* type, std::string_view der, bool read_only = false) {
  ASN1Ref node = ASN1Ref::Create();
  node->CopyTypeInfo(type, false);
  node->SetReadOnly(read_only);
  ASN1FromString(der, node);
  return node;
}

TEST(Asn1Typed, OptionalAndDefaultFields) {
  ASN1Ref type = SampleType();
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only);
    // Only a (02 01 05) and d (16 01 41) are present, 3 + 3 = 6 octets. The decoder has to step
    // over b and c when it meets tag 22.
    std::string minimal = Hex("30 06 02 01 05 16 01 41");
    ASN1Ref v = DecodeAs(type.get(), minimal, read_only);
    EXPECT_EQ(v->FindField("b")->ContentView(), std::string(1, '\0'));  // the default
    EXPECT_TRUE(v->FindField("c")->IsEmpty());
    EXPECT_EQ(v->FindField("d")->ContentView(), "A");
    EXPECT_EQ(v->EncodeToString(), minimal);

    // All four fields are present at three octets each, which gives the length 0C. FF differs from
    // the default of b, so b has to be written back.
    std::string full = Hex("30 0C 02 01 05 01 01 FF 80 01 7A 16 01 41");
    ASN1Ref w = DecodeAs(type.get(), full, read_only);
    EXPECT_EQ(w->FindField("b")->ContentView(), "\xFF");
    EXPECT_EQ(w->FindField("c")->ContentView(), "z");
    EXPECT_EQ(w->EncodeToString(), full);
  }
  // Writable value built by hand: the default and the empty optional are
  // left out of the encoding, and decoding it back gives the default.
  ASN1Ref built = ASN1Ref::Create();
  built->CopyTypeInfo(type.get(), false);
  built->FindField("a")->SetContents(std::string_view("\x07", 1));
  built->FindField("d")->SetContents(std::string_view("x", 1));
  EXPECT_EQ(ToHex(built->EncodeToString()), "30 06 02 01 07 16 01 78");
  ASN1Ref back = DecodeAs(type.get(), built->EncodeToString());
  EXPECT_EQ(back->FindField("b")->ContentView(), std::string(1, '\0'));
}

TEST(Asn1Typed, FieldErrors) {
  ASN1Ref type = SampleType();
  // Expected messages are compared whole. In order, the inputs end before d, carry tag 4 where d
  // (22) belongs after b and c were passed over, carry tag 4 for a, carry a with the right tag but
  // the constructed bit set (22 hex is 02 plus 20), and leave a NULL over after the last field.
  // The fourth message names no tags because the tag itself matches.
  struct Case {
    const char* hex;
    const char* message;
  } cases[] = {
      {"30 03 02 01 05", "Syntax error:\r\nTag 22 expected\r\nCls 0 expected"},
      {"30 06 02 01 05 04 01 41", "Syntax error:\r\nTag 4 - 22 expected\r\nCls 0 - 0 expected"},
      {"30 06 04 01 05 16 01 41", "Wrong format: a\r\nTag: 4 - 2 expected"},
      {"30 06 22 01 05 16 01 41", "Wrong format: a"},
      {"30 08 02 01 05 16 01 41 05 00", "Invalid format: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { DecodeAs(type.get(), Hex(c.hex)); }), c.message) << c.hex;
  }
  // ErrorOf yields only the text, so the exception's class is checked separately.
  EXPECT_THROW(DecodeAs(type.get(), Hex("30 06 04 01 05 16 01 41")), EInvalidTag);
}

TEST(Asn1Typed, KeepDecodedMarkersDropsOptionalOfFoundFields) {
  ASN1Ref type = SampleType();
  ASN1Ref v = ASN1Ref::Create();
  v->CopyTypeInfo(type.get(), false);
  // Has to be set before decoding, since it is the decoder that clears the markers of the fields
  // it finds. With the markers gone, the encoder has no ground to leave out a b that equals its
  // default or a c without contents.
  v->SetKeepDecodedMarkers(true);
  ASN1FromString(Hex("30 0B 02 01 05 01 01 00 80 00 16 01 41"), v);
  // b equals its default and c is empty, but both were in the input and
  // are written back.
  EXPECT_FALSE(v->FindField("b")->HasDefault());
  EXPECT_FALSE(v->FindField("c")->Optional());
  EXPECT_EQ(ToHex(v->EncodeToString()), "30 0B 02 01 05 01 01 00 80 00 16 01 41");
}

// The type expects 80 01 07, but the input has A0 03 02 01 07: the same [0] with the constructed
// bit set and a whole INTEGER inside. The decoder then turns the field into a wrapper with one
// INTEGER child, and the word IMPLICIT disappears from its type name. Only the decoded node may
// change this way, not the type.
TEST(Asn1Typed, ImplicitFieldArrivingExplicitlyTagged) {
  ASN1Ref type = NewSequence();
  TASN1Struct* x = AddField(type.get(), "x", kClsContext, false, 0);
  x->SetImplicit(true);
  x->SetImplicitTag(kTagInteger);
  x->SetTypeNameText("[0] IMPLICIT INTEGER");
  ASN1Ref v = DecodeAs(type.get(), Hex("30 05 A0 03 02 01 07"));
  TASN1Struct* wrapper = v->FindField("x");
  ASSERT_NE(wrapper, nullptr);
  EXPECT_TRUE(wrapper->Constructed());
  EXPECT_EQ(wrapper->Cls(), kClsContext);
  EXPECT_EQ(wrapper->TypeName(), "[0] INTEGER");
  ASSERT_EQ(wrapper->ItemCount(), 1);
  EXPECT_EQ(wrapper->Items(0)->Tag(), kTagInteger);
  EXPECT_EQ(wrapper->Items(0)->ContentView(), "\x07");
  EXPECT_EQ(ToHex(v->EncodeToString()), "30 05 A0 03 02 01 07");
  // The implicit form still works on a fresh copy of the type.
  ASN1Ref w = DecodeAs(type.get(), Hex("30 03 80 01 07"));
  EXPECT_EQ(w->FindField("x")->ContentView(), "\x07");
}

// The choice node is given no tag of its own; the identifier met in the input picks the
// alternative. Indexes follow the order of the AddChoice calls: number is 0, text is 1.
ASN1Ref NumberOrText() {
  ASN1Ref choice = ASN1Ref::Create();
  choice->SetTypeNameText("NumberOrText");
  choice->SetTyped(true);
  choice->AddChoice("number", "INTEGER");
  choice->AddChoice("text", "IA5String");
  return choice;
}

TEST(Asn1Typed, ChoiceSelection) {
  ASN1Ref type = NumberOrText();
  // 16 hex is tag 22, IA5String, hence index 1. TypeName keeps naming the CHOICE, while
  // ChoiceTypeName names the selected alternative.
  ASN1Ref v = DecodeAs(type.get(), Hex("16 01 41"));
  EXPECT_EQ(v->ChoiceIndex(), 1);
  EXPECT_EQ(v->ChoiceVarName(), "text");
  EXPECT_EQ(v->ChoiceTypeName(), "IA5String");
  EXPECT_EQ(v->TypeName(), "NumberOrText");
  EXPECT_EQ(v->ContentView(), "A");
  EXPECT_EQ(ToHex(v->EncodeToString()), "16 01 41");
  // The template keeps no selection of its own.
  EXPECT_EQ(type->ChoiceIndex(), -1);
  EXPECT_EQ(ErrorOf([&] { DecodeAs(type.get(), Hex("04 01 41")); }),
            "Choice not registred for type NumberOrText:\r\nTag: 4\r\nCls: 0");
  EXPECT_TRUE(v->TrySelectChoice(kClsUniversal, false, kTagInteger));
  EXPECT_EQ(v->ChoiceVarName(), "number");
  // Index -1 drops the selection and with it the typing, so the node reads as ANY. The
  // alternatives themselves stay: the range error below still counts two of them.
  v->SelectChoice(-1);
  EXPECT_EQ(v->TypeName(), "ANY");
  EXPECT_FALSE(v->Typed());
  EXPECT_EQ(ErrorOf([&] { v->Choices(5); }),
            "Choice Index 5 out of range (2)\r\nTypeName: ANY\r\nVarName: ");
}

// AlgorithmIdentifier-like: the parameters' type follows the algorithm.
ASN1Ref AlgorithmType() {
  ASN1Ref seq = NewSequence();
  AddField(seq.get(), "algorithm", kClsUniversal, false, kTagOID);
  TASN1Struct* params = seq->AddComposeField(kClsUniversal, true, kTagSequence);
  params->SetVarName("parameters");
  params->SetTyped(true);
  params->SetOptional(true);
  // From here on the alternative is chosen by the value of another field instead of by the
  // identifier in the input. Each alternative therefore carries the object identifier that selects
  // it.
  params->SetTypeIdentified(true);
  TASN1Struct* null_alt = params->AddChoice("0", "NULL");
  null_alt->SetIdentifiedBy(TextToOID("1.2.840.113549.1.1.11"));
  TASN1Struct* oid_alt = params->AddChoice("1", "OBJECT");
  oid_alt->SetIdentifiedBy(TextToOID("1.2.840.10045.2.1"));
  // Links the parameters to their sibling by name. The link is visible from the other side too:
  // algorithm then lists "parameters" among the fields it identifies.
  params->SetIDField("algorithm");
  return seq;
}

TEST(Asn1Typed, OpenTypeFollowsItsIdentifyingField) {
  ASN1Ref type = AlgorithmType();
  EXPECT_EQ(type->FindField("algorithm")->Identifies(), std::vector<std::string>{"parameters"});
  std::string rsa_der = Hex("30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00");
  ASN1Ref rsa = DecodeAs(type.get(), rsa_der);
  EXPECT_EQ(rsa->FindField("parameters")->ChoiceIndex(), 0);
  EXPECT_EQ(rsa->FindField("parameters")->Tag(), kTagNull);
  // The NULL is a value of the OPTIONAL field: it is written back.
  EXPECT_EQ(rsa->EncodeToString(), rsa_der);
  // The algorithm selects alternative 1, so the second object identifier is decoded as the
  // parameters' value, the named curve. Lengths: 9 + 10 = 19, which is 13 hex.
  std::string ec_der = Hex("30 13 06 07 2A 86 48 CE 3D 02 01 06 08 2A 86 48 CE 3D 03 01 07");
  ASN1Ref ec = DecodeAs(type.get(), ec_der, true);
  TASN1Struct* curve = ec->FindField("parameters");
  EXPECT_EQ(curve->ChoiceIndex(), 1);
  EXPECT_EQ(curve->AsOIDString(), "1.2.840.10045.3.1.7");
  EXPECT_EQ(ec->EncodeToString(), ec_der);
  // An unknown algorithm leaves the parameters an open element.
  ASN1Ref other = DecodeAs(type.get(), Hex("30 0A 06 03 2A 03 04 30 03 02 01 09"));
  TASN1Struct* open = other->FindField("parameters");
  EXPECT_EQ(open->ChoiceIndex(), -1);
  ASSERT_EQ(open->ItemCount(), 1);
  EXPECT_EQ(open->Items(0)->ContentView(), "\x09");
  // Absent parameters are fine: the field is optional.
  ASN1Ref bare = DecodeAs(type.get(), Hex("30 05 06 03 2A 03 04"));
  EXPECT_TRUE(bare->FindField("parameters")->IsEmpty());
}

TEST(Asn1Typed, SortSETPutsSetOfIntoDerOrder) {
  ASN1Ref type;
  CreateNode(type, kClsUniversal, true, kTagSet);
  type->SetTyped(true);
  // The template describes the element type of a SET OF: one description for all items, in place
  // of a list of named fields.
  type->CreateTemplate()->SetTag(kTagOctetString);
  type->Template()->SetTyped(true);
  // DER orders the elements by their complete encodings. In the third case 04 01 41 goes before 04
  // 02 41 42 because the length octets already differ, 01 against 02. The second case shows that
  // equal elements are both kept.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"31 06 04 01 62 04 01 41", "31 06 04 01 41 04 01 62"},
      {"31 09 04 01 62 04 01 41 04 01 41", "31 09 04 01 41 04 01 41 04 01 62"},
      {"31 07 04 02 41 42 04 01 41", "31 07 04 01 41 04 02 41 42"},
  };
  for (const Case& c : cases) {
    // A read-only node can return its retained octets unchanged, so the sort has to count as a
    // modification or the old order would come back.
    for (bool read_only : {false, true}) {
      ASN1Ref v = DecodeAs(type.get(), Hex(c.in), read_only);
      v->SortSET();
      EXPECT_EQ(ToHex(v->EncodeToString()), c.out) << c.in;
    }
  }
}

TEST(Asn1Typed, ListItemsComeFromTheTemplate) {
  ASN1Ref type;
  CreateNode(type, kClsUniversal, true, kTagSequence);
  type->SetTyped(true);
  type->CreateTemplate()->SetTag(kTagInteger);
  type->Template()->SetTyped(true);
  ASN1Ref v = DecodeAs(type.get(), Hex("30 06 02 01 01 02 01 02"));
  ASSERT_EQ(v->ItemCount(), 2);
  // Items of a list have no names, so paths and error messages give their zero-based position
  // instead.
  EXPECT_EQ(v->Items(1)->GetNamePath(), "[1]");
  EXPECT_EQ(ErrorOf([&] { DecodeAs(type.get(), Hex("30 03 04 01 01")); }),
            "Wrong format: [0]\r\nTag: 4 - 2 expected");
  // Only the contents are set here; the INTEGER tag of the new item comes from the template. Three
  // more octets take the length from 06 to 09.
  TASN1Struct* added = v->AddItem();
  added->SetContents(std::string_view("\x03", 1));
  EXPECT_EQ(ToHex(v->EncodeToString()), "30 09 02 01 01 02 01 02 02 01 03");
}

TEST(Asn1Typed, AssignCopiesAndCompares) {
  ASN1Ref type = SampleType();
  std::string der = Hex("30 0C 02 01 05 01 01 FF 80 01 7A 16 01 41");
  ASN1Ref ro = DecodeAs(type.get(), der, true);
  ASN1Ref copy = ASN1Ref::Create();
  // The target's own mode decides, not the source's: copy was never made read-only, so it stays
  // writable and can be edited below without touching ro.
  copy->Assign(ro.get());
  EXPECT_FALSE(copy->ReadOnly());
  EXPECT_EQ(copy->EncodeToString(), der);
  EXPECT_TRUE(ASN1StructCompare(copy.get(), ro.get()));
  // A read-only copy of a read-only source shares its encoding.
  ASN1Ref shared = ASN1Ref::Create();
  // Must come before Assign, which otherwise makes a writable copy. The equal data pointers show
  // that the octets are shared and not duplicated.
  shared->SetReadOnly(true);
  shared->Assign(ro.get());
  EXPECT_EQ(shared->SourceSpan().data(), ro->SourceSpan().data());
  EXPECT_EQ(shared->FindField("d")->ContentView(), "A");
  copy->FindField("d")->SetContents(std::string_view("B", 1));
  EXPECT_FALSE(ASN1StructCompare(copy.get(), ro.get()));
  ASN1Ref untyped = Decode(der);
  EXPECT_TRUE(ASN1StructCompare(untyped.get(), ro.get()));  // by encoding
  ASN1Ref by_encoding;
  CopyByEncoding(by_encoding, ro.get());
  EXPECT_EQ(by_encoding->EncodeToString(), der);
  EXPECT_EQ(ErrorOf([&] { copy->CopyTypeInfo(nullptr, false); }),
            "CopyTypeInfo: Source is not assigned");
}

TEST(Asn1Paths, FindFieldAndGetNamePath) {
  // { tbsCertificate { version [0] { INTEGER }, validity { notBefore } } }
  ASN1Ref root = NewSequence();
  TASN1Struct* tbs = AddField(root.get(), "tbsCertificate", kClsUniversal, true, kTagSequence);
  TASN1Struct* version = AddField(tbs, "version", kClsContext, true, 0);
  AddField(version, "", kClsUniversal, false, kTagInteger);
  TASN1Struct* validity = AddField(tbs, "validity", kClsUniversal, true, kTagSequence);
  TASN1Struct* not_before = AddField(validity, "notBefore", kClsUniversal, false, kTagUTCTime);
  // A path with a leading slash is matched with regard to case; a bare name is not. [n] counts
  // from zero, so [1] is validity and its [0] is notBefore. A trailing slash still means the named
  // node, and //version finds a node that is not a direct child of root. Unknown names, an index
  // out of range, a non-numeric index and an empty path give null rather than an exception.
  struct Case {
    const char* path;
    const TASN1Struct* found;
  } cases[] = {
      {"/tbsCertificate/validity/notBefore", not_before},
      {"/tbsCertificate/validity/", validity},
      {"/tbsCertificate", tbs},
      {"TBSCERTIFICATE", tbs},
      {"/TBSCertificate", nullptr},
      {"/tbsCertificate/[1]/[0]", not_before},
      {"/tbsCertificate/version/", version},
      {"//version", version},
      {"/tbsCertificate/missing", nullptr},
      {"/[7]", nullptr},
      {"/[c]", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(root->FindField(c.path), c.found) << c.path;
  // A lone slash looks for a child with an empty name, which is how the unnamed INTEGER is
  // reached.
  EXPECT_EQ(version->FindField("/"), version->Items(0));
  EXPECT_EQ(not_before->FindField("x"), nullptr);  // primitive: nothing
  // A direct child of the root gives its bare name; deeper nodes give a full path with a leading
  // slash, in the form FindField accepts.
  EXPECT_EQ(tbs->GetNamePath(), "tbsCertificate");
  EXPECT_EQ(not_before->GetNamePath(), "/tbsCertificate/validity/notBefore");
  EXPECT_EQ(root->GetNamePath(), "");
  // EditField ends in the value conversions' EditContent.
  struct RecordingConversions final : TValueConversionService {
    TASN1Struct* node = nullptr;
    std::u16string text;
    void EditContent(TASN1Struct& n, const std::u16string& t) override {
      node = &n;
      text = t;
    }
  } conversions;
  // The registration outlasts this scope while conversions is a local object, so the previous
  // service has to be put back before the test ends. The checks in between are EXPECT, which do
  // not return early and skip that.
  TValueConversionService* previous = ValueConversionService();
  RegisterValueConversions(&conversions);
  EXPECT_TRUE(root->EditField("/tbsCertificate/validity/notBefore", u"240101000000Z"));
  EXPECT_FALSE(root->EditField("/tbsCertificate/nothing", u"x"));
  RegisterValueConversions(previous);
  // Still the values of the first call: the failed EditField did not reach the service, or the
  // text would now be "x".
  EXPECT_EQ(conversions.node, not_before);
  EXPECT_EQ(conversions.text, u"240101000000Z");
}

}  // namespace
}  // namespace halvex

namespace halvex {
namespace {

TEST(Asn1Typed, AnyAlternativeAcceptsEveryIdentifierWithoutChangingTheType) {
  ASN1Ref type = ASN1Ref::Create();
  type->SetTypeNameText("NumberOrAny");
  type->SetTyped(true);
  type->AddChoice("number", "INTEGER");
  TASN1Struct* any = type->AddChoice("other", "ANY");
  any->SetCls(kClsUniversal);
  ASSERT_EQ(any->Tag(), kAnyTag);
  // The same type serves all three rounds. If decoding 04 wrote that tag into the ANY alternative,
  // the 30 of the next round would no longer match.
  for (const char* hex : {"04 01 41", "30 03 01 01 FF", "02 01 07"}) {
    ASN1Ref v = DecodeAs(type.get(), Hex(hex));
    EXPECT_EQ(ToHex(v->EncodeToString()), hex);
  }
  EXPECT_EQ(type->Choices(1)->Tag(), kAnyTag);  // the template is untouched
}

TEST(Asn1Typed, SetAsDefaultStoresTheEncoding) {
  ASN1Ref v;
  CreateNode(v, kClsUniversal, false, kTagBoolean);
  // The explicit length is needed: built from the literal alone, the view would end at the zero
  // octet and be empty.
  v->SetContents(std::string_view("\0", 1));
  v->SetAsDefault();
  EXPECT_TRUE(v->HasDefault());
  EXPECT_EQ(ToHex(v->DefaultValue()), "01 01 00");
  ASN1Ref empty;
  CreateNode(empty, kClsUniversal, false, kTagOctetString);
  // Without contents there is nothing to store, so the call leaves the node without a default
  // instead of recording an empty one.
  empty->SetAsDefault();
  EXPECT_FALSE(empty->HasDefault());
}

}  // namespace
}  // namespace halvex
