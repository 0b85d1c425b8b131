// Untyped BER/DER decoding and DER encoding: identifier and length forms,
// indefinite lengths, long-form tags, truncation, and hostile inputs.
#include <gtest/gtest.h>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

using test::Decode;
using test::ErrorOf;
using test::Hex;
using test::ToHex;

// Tags up to 30 fit in the low five bits of the first octet; from 31 on those bits are all ones
// and the tag follows in base 128, high group first, with the top bit set on all but the last
// octet. 0x12345 splits into 04, 46 and 45, giving 84 C6 45.
TEST(Asn1Header, EncodesIdentifiersAndLengths) {
  struct Case {
    std::uint8_t cls;
    bool constructed;
    std::uint32_t tag;
    const char* hex;
  } cases[] = {
      {kClsUniversal, false, 2, "02"},
      {kClsUniversal, true, 16, "30"},
      {kClsContext, true, 0, "A0"},
      {kClsApplication, false, 30, "5E"},
      {kClsUniversal, false, 31, "1F 1F"},
      {kClsPrivate, true, 31, "FF 1F"},
      {kClsContext, false, 0x12345, "9F 84 C6 45"},
      {kClsUniversal, false, 0xFFFFFFFEu, "1F 8F FF FF FF 7E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(EncodeIdentifier(c.cls, c.constructed, c.tag)), c.hex) << c.tag;
  }
  // Lengths to 127 take one octet. Beyond that, the first octet is 80 plus the number of
  // big-endian length octets, so 256 gives 82 01 00. The value -1 stands for an indefinite length
  // and encodes as a bare 80.
  struct LengthCase {
    std::int32_t length;
    const char* hex;
  } lengths[] = {{0, "00"},
                 {127, "7F"},
                 {128, "81 80"},
                 {200, "81 C8"},
                 {255, "81 FF"},
                 {256, "82 01 00"},
                 {65535, "82 FF FF"},
                 {65536, "83 01 00 00"},
                 {0x1000000, "84 01 00 00 00"},
                 {-1, "80"}};
  for (const LengthCase& c : lengths) EXPECT_EQ(ToHex(EncodeLength(c.length)), c.hex) << c.length;
}

// Every universal type decodes untyped with its name and re-encodes
// unchanged; long and non-minimal length forms are accepted.
TEST(Asn1Decode, UniversalTypesAndLengthForms) {
  struct Case {
    const char* hex;
    const char* type_name;
    std::int32_t length;
    const char* der;  // expected DER re-encoding ("" = same as input)
  } cases[] = {
      {"01 01 FF", "BOOLEAN", 1, ""},
      {"02 01 05", "INTEGER", 1, ""},
      {"03 02 00 AA", "BIT STRING", 2, ""},
      {"04 03 61 62 63", "OCTET STRING", 3, ""},
      {"05 00", "NULL", 0, ""},
      {"06 03 2A 86 48", "OBJECT", 3, ""},
      {"07 01 41", "OBJECT-DESCRIPTOR", 1, ""},
      {"09 01 40", "REAL", 1, ""},
      {"0A 01 02", "ENUMERATED", 1, ""},
      {"0B 00", "[UNIVERSAL 11]", 0, ""},
      {"0C 02 C3 A9", "UTF8STRING", 2, ""},
      {"12 01 31", "NumericString", 1, ""},
      {"13 01 41", "PrintableString", 1, ""},
      {"14 01 41", "TeletexString", 1, ""},
      {"15 01 41", "VideotexString", 1, ""},
      {"16 01 41", "IA5String", 1, ""},
      {"17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A", "UTCTime", 13, ""},
      {"18 01 31", "GeneralizedTime", 1, ""},
      {"19 01 41", "GraphicString", 1, ""},
      {"1A 01 41", "VisibleString", 1, ""},
      {"1B 01 41", "GeneralString", 1, ""},
      {"1C 04 00 00 00 41", "UniversalString", 4, ""},
      {"1E 02 00 41", "BMPString", 2, ""},
      {"1F 1F 00", "[UNIVERSAL 31]", 0, ""},
      {"30 00", "SEQUENCE", 0, ""},
      {"31 03 02 01 01", "SET", 3, ""},
      {"28 00", "EXTERNAL", 0, ""},
      {"A0 03 02 01 01", "[0]", 3, ""},
      {"7F 81 00 00", "[APPLICATION 128]", 0, ""},
      {"C1 00", "[PRIVATE 1]", 0, ""},
      {"02 81 01 05", "INTEGER", 1, "02 01 05"},
      {"02 84 00 00 00 01 05", "INTEGER", 1, "02 01 05"},
      {"30 82 00 03 02 01 07", "SEQUENCE", 3, "30 03 02 01 07"},
  };
  // The last three rows show that encoding normalises lengths: 02 84 00 00 00 01 05 declares
  // length 1 in four octets and comes back as 02 01 05.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    ASN1Ref node = Decode(Hex(c.hex));
    EXPECT_EQ(node->TypeName(), c.type_name);
    EXPECT_EQ(node->Length(), c.length);
    // An empty der string begins with its terminating zero, so the test falls back to the input.
    std::string expected = *c.der ? c.der : c.hex;
    EXPECT_EQ(ToHex(node->EncodeToString()), expected);
  }
}

TEST(Asn1Decode, IndefiniteLengthsAtDepth) {
  // Three nested indefinite SEQUENCEs around an INTEGER, with a definite
  // sibling at each level.
  std::string input = Hex("30 80 30 80 30 80 02 01 01 00 00 04 00 00 00 05 00 00 00");
  // After the innermost 00 00 come an empty OCTET STRING (04 00) and another 00 00, then NULL and
  // the last 00 00. A decoder that mistook 04 00 00 00 for something else would lose the nesting.
  ASN1Ref node = Decode(input);
  // Length -1 marks a node that was read with an indefinite length.
  EXPECT_EQ(node->Length(), -1);
  ASSERT_EQ(node->ItemCount(), 2);
  EXPECT_EQ(node->Items(1)->TypeName(), "NULL");
  TASN1Struct* inner = node->Items(0)->Items(0);
  EXPECT_EQ(inner->Length(), -1);
  ASSERT_EQ(inner->ItemCount(), 1);
  EXPECT_EQ(inner->Items(0)->ContentView(), "\x01");
  // Indefinite nodes keep their form when encoded again.
  EXPECT_EQ(node->EncodeToString(), input);
  // Read-only: the same octets come back from the span.
  EXPECT_EQ(Decode(input, true)->EncodeToString(), input);
}

TEST(Asn1Decode, EndOfContentsHandling) {
  // The end-of-contents octets are not an item.
  ASN1Ref node = Decode(Hex("31 80 00 00"));
  EXPECT_EQ(node->ItemCount(), 0);
  // Missing end-of-contents: the input ends inside the element.
  EXPECT_EQ(ErrorOf([] { Decode(Hex("30 80 02 01 01")); }),
            "Unable to load field: SEQUENCE at offset 0: the input ends before the "
            "end-of-contents octets");
  // Universal tag 0 anywhere but at the end of an indefinite-length value
  // is malformed (X.690 8.1.5), whether the value is read writable or
  // read-only: the BER conformance case of a constructed BIT STRING with
  // 00 00 among its definite-length segments, and its simpler relatives.
  struct Case {
    const char* hex;
    const char* offset;
  } cases[] = {
      {"23 0E 03 02 00 01 00 00 03 02 00 01 03 02 04 0F", "offset 6"},
      {"30 02 00 00", "offset 2"},
      {"30 80 30 02 00 00 00 00", "offset 4"},
      {"30 80 00 01 05 00 00", "offset 2"},
      {"00 00", "offset 0"},
      {"20 00", "offset 0"},
  };
  for (const Case& c : cases) {
    for (bool read_only : {false, true}) {
      SCOPED_TRACE(std::string(c.hex) + (read_only ? " read-only" : ""));
      const std::string message = ErrorOf([&] { Decode(Hex(c.hex), read_only); });
      // rfind with position 0 can match at the start alone, which makes this a prefix check.
      EXPECT_EQ(message.rfind("Invalid format: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.offset), std::string::npos) << message;
      EXPECT_NE(message.find("end-of-contents outside an indefinite-length value"),
                std::string::npos)
          << message;
    }
  }
  // The same segments with indefinite length end at the 00 00.
  ASN1Ref bits = Decode(Hex("23 80 03 02 00 01 00 00"));
  EXPECT_EQ(bits->ItemCount(), 1);
}

// Faults found in review, each with the smallest input that showed it.
TEST(Asn1Decode, HostileInputsGiveClearErrors) {
  // Several rows sit on arithmetic edges. FF FF FF FA is -6 as a signed 32-bit number, which would
  // cancel the six header octets of that element. The tag octets 90 80 80 80 01 make 2^32 + 1,
  // which would become 1 in 32 bits. 7F FF FF FF is the largest signed length, so it passes the
  // size limit and fails on the octets left instead.
  struct Case {
    const char* name;
    std::string input;
    const char* message;  // prefix of the expected message
  } cases[] = {
      {"five length octets", Hex("04 85 01 00 00 00 00"),
       "Too large field: OCTET STRING at offset 0\r\n~2^40 octets"},
      {"length 2^31 and more", Hex("30 06 30 84 FF FF FF FA"),
       "Too large field: SEQUENCE at offset 2\r\n~2^32 octets"},
      {"length beyond the input", Hex("04 84 7F FF FF FF"),
       "Unable to load field: OCTET STRING at offset 0: 2147483647 contents octets declared, 0 "
       "left"},
      {"child overruns its parent", Hex("30 03 02 03 01 02 03"),
       "Unable to load field: INTEGER at offset 2: 3 contents octets declared, 1 left"},
      {"tag wraps past 32 bits", Hex("BF 90 80 80 80 01 00"),
       "Wrong format: element at offset 0\r\nTag too large"},
      {"six tag octets", Hex("BF 81 80 80 80 80 01 00"),
       "Wrong format: element at offset 0\r\nTag longer than 5 octets"},
      {"tag 0xFFFFFFFF", Hex("1F 8F FF FF FF 7F 00"),
       "Wrong format: element at offset 0\r\nTag too large"},
      {"tag cut off", Hex("1F 81"),
       "Unable to load field: element at offset 0: the input ends inside the identifier"},
      {"empty BIT STRING", Hex("03 00"), "Wrong format: \r\nBIT STRING without unused-bits octet"},
      {"primitive indefinite", Hex("04 80 61 00 00"), "Not supported"},
      {"no octet at all", "", "Unable to load field: element at offset 0: no octets left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = ErrorOf([&] { Decode(c.input); });
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
    // Read-only decoding measures first and must refuse the same inputs.
    EXPECT_FALSE(ErrorOf([&] { Decode(c.input, true); }).empty());
  }
}

// The exception type matters as well as the text: a length that is too large or runs past the
// input raises EAbort, whereas a primitive element with indefinite length raises EInvalidTag.
TEST(Asn1Decode, OversizedLengthIsSilentAbort) {
  EXPECT_THROW(Decode(Hex("04 85 01 00 00 00 00")), EAbort);
  EXPECT_THROW(Decode(Hex("04 84 7F FF FF FF")), EAbort);
  EXPECT_THROW(Decode(Hex("04 80 00 00")), EInvalidTag);
}

TEST(Asn1Decode, NestingLimit) {
  // Thousands of indefinite constructed headers in a few kilobytes.
  std::string deep;
  // The input has no end-of-contents octets at all, so expecting the nesting message also checks
  // that the depth limit strikes before the truncation is noticed.
  for (int i = 0; i < 5000; ++i) deep += Hex("30 80");
  std::string message = ErrorOf([&] { Decode(deep); });
  EXPECT_NE(message.find("Nesting too deep"), std::string::npos) << message;
  EXPECT_NE(ErrorOf([&] { Decode(deep, true); }).find("Nesting too deep"), std::string::npos);
  MemoryStream stream(deep);
  ASN1Ref node;
  EXPECT_NE(ErrorOf([&] { ASN1FromStream(stream, node); }).find("Nesting too deep"),
            std::string::npos);

  // Exactly the limit is accepted, one more level is not; the limit is a
  // setting.
  auto nested = [](int levels) {
    // Builds the given number of indefinite SEQUENCEs around one NULL and closes each of them.
    // With 64 levels the NULL is a further node inside the innermost, so the limit does not count
    // a primitive leaf as a level.
    std::string s;
    for (int i = 0; i < levels; ++i) s += Hex("30 80");
    s += Hex("05 00");
    for (int i = 0; i < levels; ++i) s += Hex("00 00");
    return s;
  };
  EXPECT_NO_THROW(Decode(nested(64)));
  EXPECT_THROW(Decode(nested(65)), Exception);
  SetMaxNestingDepth(100);
  EXPECT_NO_THROW(Decode(nested(65)));
  // The limit outlives this test, so it goes back to 64 for tests that run later in the same
  // process.
  SetMaxNestingDepth(64);
}

// A small certificate cut at every length: each prefix fails cleanly.
TEST(Asn1Decode, TruncationAtEveryByte) {
  std::string cert = ReadFileBytes(VELLMARK_SOURCE_DIR "/tests/fixtures/asn1/node/small.der");
  // The whole file must decode and round-trip first; otherwise the failures below could come from
  // the fixture and not from the cut.
  ASSERT_EQ(Decode(cert)->EncodeToString(), cert);
  // Runs from the empty prefix to one octet short of the full certificate.
  for (std::size_t n = 0; n < cert.size(); ++n) {
    std::string prefix = cert.substr(0, n);
    EXPECT_THROW(Decode(prefix), Exception) << n;
    EXPECT_THROW(Decode(prefix, true), Exception) << n;
    MemoryStream stream(prefix);
    ASN1Ref node;
    EXPECT_THROW(ASN1FromStream(stream, node), Exception) << n;
  }
}

TEST(Asn1Stream, DecodesConsecutiveElementsAndRefusesBadOnes) {
  // Elements of 3, 7 and 2 octets. The second has indefinite length, and its count of 7 includes
  // the closing 00 00, so the next read starts at the NULL and a fourth one at offset 12.
  MemoryStream stream(Hex("02 01 05 30 80 04 01 41 00 00 05 00"));
  ASN1Ref a, b, c;
  EXPECT_EQ(ASN1FromStream(stream, a), 3);
  EXPECT_EQ(ASN1FromStream(stream, b), 7);
  EXPECT_EQ(ASN1FromStream(stream, c), 2);
  EXPECT_EQ(b->ItemCount(), 1);
  EXPECT_EQ(b->Items(0)->ContentView(), "A");
  // At the end of the stream: the ordinary exception, not the silent one.
  ASN1Ref d;
  // Handlers are tried in order, so EAbort comes before the more general Exception, which could
  // otherwise catch it and hide the silent kind.
  try {
    ASN1FromStream(stream, d);
    FAIL();
  } catch (const EAbort&) {
    FAIL() << "silent abort at the first header";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to load field: element at offset 12: no octets left");
  }
  // These messages say "element" where decoding the same octets from memory names OCTET STRING. 80
  // 00 00 00 is the first length beyond the signed 32-bit range; the message gives its size by the
  // number of length octets, four octets being ~2^32.
  struct Case {
    std::string input;
    const char* message;
  } cases[] = {
      {Hex("04 80 61 62 00 00 63"), "Not supported"},  // data after 00 00 would be lost
      {Hex("04 85 01 00 00 00 00"), "Too large field: element at offset 0\r\n~2^40 octets"},
      {Hex("04 84 7F FF FF FF"),
       "Unable to load field: element at offset 0: 2147483647 contents octets declared, 0 left"},
      {Hex("04 84 80 00 00 00"), "Too large field: element at offset 0\r\n~2^32 octets"},
      {Hex("30 05 02 01"),
       "Unable to load field: element at offset 0: 5 contents octets declared, "
       "2 left"},
  };
  for (const Case& k : cases) {
    MemoryStream s(k.input);
    ASN1Ref node;
    // Compares the whole message, unlike the prefix check used for in-memory decoding.
    EXPECT_EQ(ErrorOf([&] { ASN1FromStream(s, node); }), k.message);
  }
}

TEST(Asn1Encode, BuildsTreesAndCalculatesLengths) {
  ASN1Ref root;
  CreateNode(root, kClsUniversal, true, kTagSequence);
  TASN1Struct* number = root->AddComposeField(kClsUniversal, false, kTagInteger);
  // The explicit size 2 keeps the second octet, because a view made from the bare literal would
  // stop at the zero.
  number->SetContents(std::string_view("\x01\x00", 2));
  TASN1Struct* big = root->AddComposeField(kClsUniversal, false, kTagOctetString);
  // Sets a length without supplying contents; the encoding below shows 00 as the first contents
  // octet.
  big->SetLength(200);
  TASN1Struct* tagged = root->AddComposeField(kClsContext, true, 0x12345);
  tagged->AddComposeField(kClsUniversal, false, kTagNull);
  EXPECT_EQ(tagged->TypeName(), "[74565]");
  std::string der = root->EncodeToString();
  // The INTEGER takes 4 octets, the OCTET STRING 3 of header plus 200, and the tagged node 5 of
  // header plus the 2 of NULL. The sum is 214, or D6, which needs the long form 81 D6.
  EXPECT_EQ(root->Length(), 4 + 203 + 7);
  EXPECT_EQ(ToHex(der.substr(0, 11)), "30 81 D6 02 02 01 00 04 81 C8 00");
  EXPECT_EQ(ToHex(der.substr(der.size() - 7)), "BF 84 C6 45 02 05 00");
  EXPECT_EQ(ErrorOf([&] { number->AddComposeField(kClsUniversal, false, 1); }),
            "Destination is not a constructed type");
  // -1 tells a primitive node from a constructed one without items, which reports 0. The refused
  // AddComposeField above must not have changed it.
  EXPECT_EQ(number->ItemCount(), -1);
  EXPECT_EQ(ErrorOf([&] { root->Items(3); }), "Index 3 out of range (3)\r\nTypeName: SEQUENCE");
  // -2 is the first refused value below -1, which is taken as the indefinite length. The field
  // name in the message is empty here.
  EXPECT_EQ(ErrorOf([&] { number->SetLength(-2); }), "Field: . Cannot set length -2 ");
}

}  // namespace
}  // namespace halvex
