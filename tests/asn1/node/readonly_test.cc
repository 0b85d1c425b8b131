// ReadOnly mode: decoding in place, re-emitting unchanged spans byte for
// byte, re-encoding only the edited path, and keeping retained encodings
// alive while nodes still point into them.
#include <gtest/gtest.h>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

using test::Decode;
using test::ErrorOf;
using test::Hex;
using test::ToHex;

std::string Fixture(const char* name) {
  return ReadFileBytes(std::string(VELLMARK_SOURCE_DIR "/tests/fixtures/asn1/node/") + name);
}

// The first primitive node found depth first whose contents equal value.
TASN1Struct* FindPrimitive(TASN1Struct* node, std::string_view value) {
  if (!node->Constructed()) return node->ContentView() == value ? node : nullptr;
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    if (TASN1Struct* hit = FindPrimitive(node->Items(i), value)) return hit;
  }
  return nullptr;
}

TEST(Asn1ReadOnly, UnchangedTreesComeBackExactly) {
  for (const char* name : {"small.der", "indefinite.der"}) {
    SCOPED_TRACE(name);
    std::string der = Fixture(name);
    ASN1Ref node = Decode(der, true);
    EXPECT_TRUE(node->HasRetainedEncoding());
    EXPECT_EQ(node->EncodeToString(), der);
    // Contents point into the one retained encoding: nothing was copied.
    TASN1Struct* leaf = node.get();
    while (leaf->Constructed()) leaf = leaf->Items(leaf->ItemCount() - 1);
    EXPECT_GE(leaf->Contents(), reinterpret_cast<const std::uint8_t*>(node->SourceSpan().data()));
    EXPECT_LT(leaf->Contents(),
              reinterpret_cast<const std::uint8_t*>(node->SourceSpan().data()) + der.size());
    MemoryStream out;
    node->SaveToStream(out);
    EXPECT_EQ(out.ToString(), der);
    // Leaving ReadOnly copies every value; the encoding stays the same.
    node->SetReadOnly(false);
    EXPECT_FALSE(node->HasRetainedEncoding());
    EXPECT_EQ(node->EncodeToString(), der);
  }
}

TEST(Asn1ReadOnly, EditingOneLeafReencodesOnlyItsPath) {
  std::string der = Fixture("indefinite.der");
  ASN1Ref node = Decode(der, true);
  ASSERT_EQ(node->Length(), -1);
  TASN1Struct* content = FindPrimitive(node.get(), "hello\r\n");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(ErrorOf([&] { content->SetContents(std::string_view("x", 1)); }).substr(0, 7),
            "Field: ");
  content->SetReadOnly(false);
  content->SetContents(std::string_view("hello, world\r\n"));
  std::string edited = node->EncodeToString();
  ASSERT_EQ(edited.size(), der.size() + 7);
  // Still indefinite where the input was, and every octet outside the
  // edited leaf is the input's.
  EXPECT_EQ(ToHex(edited.substr(0, 2)), "30 80");
  std::size_t at = der.find("hello\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(edited.substr(0, at - 1), der.substr(0, at - 1));
  EXPECT_EQ(edited.substr(at + 14), der.substr(at + 7));
  // The result decodes again with the new value.
  EXPECT_NE(FindPrimitive(Decode(edited).get(), "hello, world\r\n"), nullptr);
}

// A definite element on the edited path below an indefinite root gets its
// new length too.
TEST(Asn1ReadOnly, DefiniteLengthsBelowAnIndefiniteRootAreRecalculated) {
  std::string der = Hex("30 80 30 05 04 03 61 62 63 05 00 00 00");
  for (bool via_stream : {false, true}) {
    ASN1Ref node = Decode(der, true);
    TASN1Struct* leaf = node->Items(0)->Items(0);
    leaf->SetReadOnly(false);
    leaf->SetContents(std::string_view("abcdef"));
    std::string out;
    if (via_stream) {
      MemoryStream stream;
      node->SaveToStream(stream);
      out = stream.ToString();
    } else {
      out = node->EncodeToString();
    }
    EXPECT_EQ(ToHex(out), "30 80 30 08 04 06 61 62 63 64 65 66 05 00 00 00");
  }
}

TEST(Asn1ReadOnly, SavingIntoNewEncodingKeepsOldSpansAlive) {
  std::string der = Hex("30 0B 04 03 61 62 63 30 04 02 02 01 00");
  MemoryStream in(der);
  ASN1Ref root = ASN1Ref::Create();
  root->SetReadOnly(true);
  root->LoadFromStream(in);
  ASSERT_TRUE(root->HasRetainedEncoding());
  TASN1Struct* sibling = root->Items(1);
  const std::uint8_t* old_contents = sibling->Items(0)->Contents();
  TASN1Struct* leaf = root->Items(0);
  leaf->SetReadOnly(false);
  leaf->SetContents(std::string_view("xy"));
  MemoryStream out;
  root->SaveToStream(out);
  EXPECT_EQ(ToHex(out.ToString()), "30 0A 04 02 78 79 30 04 02 02 01 00");
  EXPECT_TRUE(root->HasRetainedEncoding());
  // The unchanged sibling still points into the first encoding, which must
  // still be there (ASan would report a use after free otherwise).
  EXPECT_EQ(sibling->Items(0)->Contents(), old_contents);
  EXPECT_EQ(ToHex(sibling->Items(0)->ContentView()), "01 00");
  EXPECT_EQ(ToHex(sibling->SourceSpan()), "30 04 02 02 01 00");
  MemoryStream again;
  root->SaveToStream(again);
  EXPECT_EQ(again.ToString(), out.ToString());
}

TEST(Asn1ReadOnly, CalculateLengthUsesSpans) {
  ASN1Ref node = Decode(Hex("30 84 00 00 00 05 04 01 41 05 00"), true);
  EXPECT_EQ(node->CalculateLength(), 5);
  EXPECT_EQ(ToHex(node->EncodeToString()), "30 84 00 00 00 05 04 01 41 05 00");
  node->Items(1)->SetReadOnly(false);
  EXPECT_TRUE(node->Modified());
  EXPECT_EQ(ToHex(node->EncodeToString()), "30 05 04 01 41 05 00");
}

}  // namespace
}  // namespace halvex
