// BOOLEAN, small INTEGER and multi-precision INTEGER contents, with
// OpenSSL's INTEGER encoding as the oracle for the big integers.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>

#include <random>

#include "tests/asn1/values/values_test_util.h"
#include "toolkit/mp/int/mp_convert.h"

namespace halvex {
namespace {

using test::ContentsHex;
using test::ErrorOf;
using test::Hex;
using test::Implicit;
using test::kCouldNot;
using test::Primitive;

struct ReadCase {
  const char* name;
  ASN1Ref node;
  long long expect;  // value, or kFails
};
// The marker is 2^47 - 1, beyond what the 32-bit reads in these tables can give, so it cannot be
// mistaken for an expected value.
constexpr long long kFails = 0x7FFFFFFFFFFFLL;

TEST(ValuesBoolean, ReadsOnlyFittingNodes) {
  std::vector<ReadCase> cases;
  cases.push_back({"FF", Primitive(kTagBoolean, "FF"), 1});
  cases.push_back({"00", Primitive(kTagBoolean, "00"), 0});
  cases.push_back({"01 is false", Primitive(kTagBoolean, "01"), 0});
  cases.push_back({"implicit [0]", Implicit(0, kTagBoolean, "FF"), 1});
  // A context-specific node with no known underlying type is read on trust of the caller, while
  // the implicit INTEGER below is refused because its type is known and does not fit.
  cases.push_back({"untyped [2]", Primitive(2, "FF", kClsContext), 1});
  cases.push_back({"empty", Primitive(kTagBoolean, ""), kFails});
  cases.push_back({"two octets", Primitive(kTagBoolean, "FFFF"), kFails});
  cases.push_back({"INTEGER", Primitive(kTagInteger, "FF"), kFails});
  cases.push_back({"implicit INTEGER", Implicit(0, kTagInteger, "FF"), kFails});
  for (ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expect == kFails) {
      EXPECT_EQ(ErrorOf([&] { AsBoolean(*c.node); }), kCouldNot);
    } else {
      EXPECT_EQ(AsBoolean(*c.node), c.expect != 0);
    }
  }
  ASN1Ref constructed;
  CreateNode(constructed, kClsUniversal, true, kTagSequence);
  // A constructed node holds child nodes rather than value octets, so it has no BOOLEAN to read.
  EXPECT_EQ(ErrorOf([&] { AsBoolean(*constructed); }), kCouldNot);
}

TEST(ValuesBoolean, WritesDER) {
  ASN1Ref b = Primitive(kTagBoolean, "01");
  SetBoolean(*b, true);
  // True is written as FF, the one octet DER allows for it and the one the reader above takes as
  // true.
  EXPECT_EQ(ContentsHex(*b), "FF");
  SetBoolean(*b, false);
  EXPECT_EQ(ContentsHex(*b), "00");
  ASN1Ref implicit = Implicit(1, kTagBoolean);
  SetBoolean(*implicit, true);
  EXPECT_EQ(ContentsHex(*implicit), "FF");
  ASN1Ref integer = Primitive(kTagInteger, "05");
  EXPECT_EQ(ErrorOf([&] { SetBoolean(*integer, true); }), kCouldNot);
  // The type is checked before anything is stored, so the refused write leaves 05.
  EXPECT_EQ(ContentsHex(*integer), "05");
}

TEST(ValuesInteger, ReadsOneToFourOctetsSignExtended) {
  std::vector<ReadCase> cases;
  cases.push_back({"0", Primitive(kTagInteger, "00"), 0});
  cases.push_back({"127", Primitive(kTagInteger, "7F"), 127});
  cases.push_back({"-128", Primitive(kTagInteger, "80"), -128});
  // The top bit of the first octet is the sign, so 80 alone is -128 and the extra 00 is what makes
  // 128.
  cases.push_back({"128", Primitive(kTagInteger, "0080"), 128});
  cases.push_back({"-1", Primitive(kTagInteger, "FF"), -1});
  cases.push_back({"max", Primitive(kTagInteger, "7FFFFFFF"), 2147483647});
  cases.push_back({"min", Primitive(kTagInteger, "80000000"), -2147483648LL});
  cases.push_back({"ENUMERATED", Primitive(kTagEnumerated, "06"), 6});
  cases.push_back({"implicit", Implicit(1, kTagInteger, "0102"), 258});
  cases.push_back({"untyped [1]", Primitive(1, "03", kClsContext), 3});
  // The value is 2147483648, one more than the largest signed 32-bit number. Five octets are
  // refused rather than cut to four.
  cases.push_back({"five octets", Primitive(kTagInteger, "0080000000"), kFails});
  cases.push_back({"empty", Primitive(kTagInteger, ""), kFails});
  cases.push_back({"OCTET STRING", Primitive(kTagOctetString, "01"), kFails});
  cases.push_back({"implicit BOOLEAN", Implicit(0, kTagBoolean, "01"), kFails});
  for (ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expect == kFails) {
      EXPECT_EQ(ErrorOf([&] { AsInteger(*c.node); }), kCouldNot);
    } else {
      EXPECT_EQ(AsInteger(*c.node), c.expect);
    }
  }
}

TEST(ValuesInteger, WritesMinimalTwosComplement) {
  const std::pair<long long, const char*> cases[] = {{0, "00"},
                                                     {1, "01"},
                                                     {127, "7F"},
                                                     {128, "0080"},
                                                     {-128, "80"},
                                                     {-129, "FF7F"},
                                                     {255, "00FF"},
                                                     {256, "0100"},
                                                     {-1, "FF"},
                                                     {65535, "00FFFF"},
                                                     {INT64_MAX, "7FFFFFFFFFFFFFFF"},
                                                     {INT64_MIN, "8000000000000000"}};
  // Minimal means that no leading octet can go without changing the sign. 128 keeps its 00 because
  // 80 alone would be -128, and -129 needs FF 7F, since 65407 - 65536 = -129.
  for (const auto& [value, hex] : cases) {
    SCOPED_TRACE(value);
    ASN1Ref n = Primitive(kTagInteger);
    SetInteger(*n, value);
    EXPECT_EQ(ContentsHex(*n), hex);
    // SetInteger takes 64-bit values but AsInteger reads at most four octets, so only values in
    // the 32-bit range can make the round trip.
    if (value >= INT32_MIN && value <= INT32_MAX) {
      EXPECT_EQ(AsInteger(*n), value);
    }
  }
  ASN1Ref e = Primitive(kTagEnumerated);
  SetInteger(*e, 3);
  EXPECT_EQ(ContentsHex(*e), "03");
  ASN1Ref untyped = Primitive(1, "", kClsContext);
  // Writing is stricter than reading here: AsInteger accepts an untyped context node, SetInteger
  // does not.
  EXPECT_EQ(ErrorOf([&] { SetInteger(*untyped, 1); }), kCouldNot);
}

// A ReadOnly tree: the setter leaves ReadOnly mode itself and the encoding
// changes on the edited path only.
TEST(ValuesInteger, SettersEditReadOnlyTrees) {
  const std::string der = Hex("3006 020105 0101FF");
  ASN1Ref tree = test::Decode(der, /*read_only=*/true);
  SetInteger(*tree->Items(0), 300);
  // 300 is 01 2C, one octet longer than the old 05, so the INTEGER's length goes from 1 to 2 and
  // the outer length from 6 to 7. The BOOLEAN keeps its octets.
  EXPECT_EQ(test::ToHex(tree->EncodeToString()), "30 07 02 02 01 2C 01 01 FF");
}

// OpenSSL's INTEGER contents (i2c_ASN1_INTEGER) for the same value.
std::string OpenSSLContents(const std::string& hex, bool negative) {
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, hex.c_str());
  // OpenSSL does not keep a sign on zero, so the negative case of 0 encodes as 00 just like the
  // positive one.
  BN_set_negative(bn, negative ? 1 : 0);
  ASN1_INTEGER* ai = BN_to_ASN1_INTEGER(bn, nullptr);
  unsigned char* out = nullptr;
  // With a null output pointer OpenSSL allocates the buffer itself, and the caller has to free it.
  // The result carries tag and length, which the decode below strips to leave the contents.
  int n = i2d_ASN1_INTEGER(ai, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  ASN1_INTEGER_free(ai);
  BN_free(bn);
  ASN1Ref node = test::Decode(der);
  return std::string(node->ContentView());
}

TEST(ValuesMPInt, SignedAndUnsignedAgreeWithOpenSSL) {
  // The fixed seed gives the same magnitudes in each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // These sit on both sides of the points where the top bit becomes set and a sign octet is
  // needed, or where the number grows by an octet.
  std::vector<std::string> magnitudes = {"0", "1", "7F", "80", "FF", "100", "FFFF", "8000"};
  for (int i = 0; i < 200; ++i) {
    std::string hex;
    // Lengths run from 1 to 130 hex digits, that is up to 520 bits, and odd counts are included.
    const int digits = 1 + static_cast<int>(rng() % 130);
    for (int d = 0; d < digits; ++d) hex += "0123456789ABCDEF"[rng() % 16];
    magnitudes.push_back(hex);
  }
  for (const std::string& hex : magnitudes) {
    SCOPED_TRACE(hex);
    for (bool negative : {false, true}) {
      std::string expected = OpenSSLContents(hex, negative);
      MPInt value;
      // The number is loaded from OpenSSL's two's complement octets, so the sign comes from them:
      // contents 80 load as -128.
      Base256ToMPInt(value, expected);
      ASN1Ref signed_node = Primitive(kTagInteger);
      SetMPInt(*signed_node, value, /*is_unsigned=*/false);
      EXPECT_EQ(ContentsHex(*signed_node), OctetsToHex(expected));
      MPInt back = AsMPInt(*signed_node);
      EXPECT_EQ(MPIntToDec(back), MPIntToDec(value));
      // Negative values are left out because the unsigned form writes only the magnitude and could
      // not match OpenSSL's signed contents.
      if (!negative) {
        // Unsigned on an INTEGER: the same DER as the signed form.
        ASN1Ref unsigned_node = Primitive(kTagInteger);
        SetMPInt(*unsigned_node, value, /*is_unsigned=*/true);
        EXPECT_EQ(ContentsHex(*unsigned_node), OctetsToHex(expected));
        EXPECT_EQ(MPIntToDec(AsUnsignedMPInt(*unsigned_node)), MPIntToDec(value));
      }
    }
  }
}

TEST(ValuesMPInt, ReadsBitAndOctetStringsAndRefusesOtherTypes) {
  struct Case {
    const char* name;
    ASN1Ref node;
    const char* signed_dec;    // "" none, "!" fails
    const char* unsigned_dec;  // "" none, "!" fails
  };
  std::vector<Case> cases;
  cases.push_back({"INTEGER FF", Primitive(kTagInteger, "FF"), "-1", "255"});
  cases.push_back({"INTEGER 0080", Primitive(kTagInteger, "0080"), "128", "128"});
  cases.push_back({"empty", Primitive(kTagInteger, ""), "", ""});
  cases.push_back({"OCTET STRING", Primitive(kTagOctetString, "8001"), "-32767", "32769"});
  // The first octet says that 4 bits are unused, so F0 shrinks to the four bits 1111: -1 when the
  // top bit is a sign, 15 when it is not.
  cases.push_back({"BIT STRING, 4 unused", Primitive(kTagBitString, "04F0"), "-1", "15"});
  cases.push_back({"BIT STRING, 0 unused", Primitive(kTagBitString, "000102"), "258", "258"});
  cases.push_back({"BIT STRING, no octets", Primitive(kTagBitString, "00"), "", ""});
  // At most 7 bits of the last octet can be unused, so a count of 8 is malformed. The empty BIT
  // STRING below lacks even the count octet.
  cases.push_back({"BIT STRING, 8 unused", Primitive(kTagBitString, "08FF"), "!", "!"});
  cases.push_back({"BIT STRING, empty", Primitive(kTagBitString, ""), "!", "!"});
  cases.push_back({"implicit INTEGER", Implicit(2, kTagInteger, "0100"), "256", "256"});
  cases.push_back({"UTF8String", Primitive(kTagUTF8String, "31"), "!", "!"});
  cases.push_back({"OBJECT", Primitive(kTagOID, "2A03"), "!", "!"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool is_unsigned : {false, true}) {
      const std::string expect = is_unsigned ? c.unsigned_dec : c.signed_dec;
      // The read is wrapped in a lambda so that the same call can run inside ErrorOf or directly.
      auto read = [&] { return is_unsigned ? AsUnsignedMPInt(*c.node) : AsMPInt(*c.node); };
      if (expect == "!") {
        EXPECT_EQ(ErrorOf(read), kCouldNot);
      } else {
        MPInt v = read();
        // Contents without value octets give a null number, not zero, and the test shows that as
        // an empty string.
        EXPECT_EQ(v ? MPIntToDec(v) : std::string(), expect);
      }
    }
  }
}

TEST(ValuesMPInt, WritesEveryContainerForm) {
  struct Case {
    const char* dec;
    std::uint32_t tag;
    bool is_unsigned;
    const char* contents;
  };
  const Case cases[] = {
      {"128", kTagInteger, true, "0080"},  // not DER -128
      {"0", kTagInteger, true, "00"},      // not empty contents
      {"0", kTagInteger, false, "00"},         {"-1", kTagInteger, false, "FF"},
      {"-1", kTagInteger, true, "01"},  // the magnitude
      {"-128", kTagInteger, false, "80"},      {"-129", kTagInteger, false, "FF7F"},
      {"128", kTagBitString, true, "0080"},  // unused-bits octet, then 80
      {"128", kTagBitString, false, "000080"}, {"0", kTagBitString, true, "00"},
      {"128", kTagOctetString, true, "80"},    {"0", kTagOctetString, true, ""},
      {"300", kTagEnumerated, true, "012C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dec) + " tag " + std::to_string(c.tag));
    MPInt value;
    DecToMPInt(value, c.dec);
    ASN1Ref node = Primitive(c.tag);
    // The container decides the framing. For 128, a signed BIT STRING holds the unused-bits count
    // 00 followed by 00 80, while an unsigned OCTET STRING holds just 80. Zero in an unsigned
    // OCTET STRING is empty, which reads back as no number.
    SetMPInt(*node, value, c.is_unsigned);
    EXPECT_EQ(ContentsHex(*node), c.contents);
  }
  MPInt one;
  DecToMPInt(one, "1");
  ASN1Ref boolean = Primitive(kTagBoolean);
  EXPECT_EQ(ErrorOf([&] { SetMPInt(*boolean, one, false); }), kCouldNot);
  ASN1Ref integer = Primitive(kTagInteger, "05");
  // A null number is refused rather than written as zero or as empty contents, and the old 05
  // stays.
  EXPECT_EQ(ErrorOf([&] { SetMPInt(*integer, nullptr, false); }), kCouldNot);
  EXPECT_EQ(ContentsHex(*integer), "05");
}

}  // namespace
}  // namespace halvex
