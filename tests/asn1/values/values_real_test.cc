// REAL: decoding against values python3 computed exactly and packed with
// struct (tests/fixtures/asn1/values/real.txt), DER encoding, the special
// values and the limits of the binary form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/asn1/values/values_test_util.h"

namespace halvex {
namespace {

using test::ContentsHex;
using test::ErrorOf;
using test::Hex;
using test::kCouldNot;
using test::Primitive;

// Checks conversion between doubles and REAL contents by comparing bit patterns instead of
// numbers, so that 0.0 and -0.0 count as different. The helpers turn a double into the hexadecimal
// of its eight octets, high octet first, and back. Each test puts octets in a primitive node and
// calls AsReal, or calls SetReal and looks at the contents; failures are compared by their error
// text.
double FromBits(const std::string& hex) {
  const std::string octets = Hex(hex);
  std::uint64_t bits = 0;
  // The cast stops a negative char from being sign-extended, which would set all the higher bits
  // already collected.
  for (char c : octets) bits = (bits << 8) | static_cast<std::uint8_t>(c);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string octets(8, '\0');
  for (int i = 7; i >= 0; --i, bits >>= 8) octets[i] = static_cast<char>(bits & 0xFF);
  return OctetsToHex(octets);
}

TEST(ValuesReal, AgreesWithPythonStruct) {
  int decoded = 0, encoded = 0, overflows = 0;
  for (const auto& line : test::VectorLines("real.txt")) {
    ASSERT_EQ(line.size(), 3u);
    SCOPED_TRACE(line[0] + " " + line[1]);
    if (line[0] == "dec") {
      ASN1Ref node = Primitive(kTagReal, line[1]);
      if (line[2] == "overflow") {
        EXPECT_EQ(ErrorOf([&] { AsReal(*node); }), "Overflow");
        ++overflows;
      } else {
        EXPECT_EQ(Bits(AsReal(*node)), line[2]);
        ++decoded;
      }
    } else {
      ASN1Ref node = Primitive(kTagReal);
      SetReal(*node, FromBits(line[1]));
      EXPECT_EQ(ContentsHex(*node), line[2]);
      EXPECT_EQ(Bits(AsReal(*node)), line[1]);
      ++encoded;
    }
  }
  // A vector file that cannot be opened gives no lines and the loop would pass without checking
  // anything; these floors make that fail.
  EXPECT_GT(decoded, 300);
  EXPECT_GT(encoded, 100);
  EXPECT_GE(overflows, 2);
}

TEST(ValuesReal, SpecialValuesFormsAndLimits) {
  struct Case {
    const char* contents;
    const char* expect;  // bits, or an error text
  };
  // In the eight-octet row the mantissa has 57 significant bits and a double holds 53. The four
  // dropped bits are 1000, an exact tie, and the kept part ends in 0, so it stays even and the
  // result ends in 6070.
  const Case cases[] = {
      {"", "0000000000000000"},
      {"40", "7FF0000000000000"},
      {"41", "FFF0000000000000"},
      {"43", "8000000000000000"},
      {"8003 01", "4020000000000000"},                // 2^3
      {"9001 01", "4020000000000000"},                // 8^1
      {"A001 01", "4030000000000000"},                // 16^1
      {"8401 03", "4028000000000000"},                // 3 * 2^1 * 2^1 (scale 1)
      {"80FF 01", "3FE0000000000000"},                // 2^-1
      {"81FF FF 01", "3FE0000000000000"},             // two-octet exponent
      {"8000 0102030405060708", "4370203040506070"},  // eight mantissa octets
      {"8000 010203040506070809", "Overflow"},        // nine
      {"8200 0000 01", "Overflow"},                   // three-octet exponent
      {"8301 00 01", "Overflow"},                     // exponent with its own length
      {"B000 01", kCouldNot.c_str()},                 // reserved base
      {"80", kCouldNot.c_str()},                      // no exponent
      {"8000", kCouldNot.c_str()},                    // no mantissa
      {"44", kCouldNot.c_str()},                      // reserved special value
      {"4000", kCouldNot.c_str()},                    // special value with more octets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    ASN1Ref node = Primitive(kTagReal, c.contents);
    std::string got;
    // A value and an error end up in the same string, so a row that decodes where it should fail
    // shows the bits it produced.
    try {
      got = Bits(AsReal(*node));
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expect);
  }
  // NaN has many bit patterns, so this one is tested by class and not in the table.
  EXPECT_TRUE(std::isnan(AsReal(*Primitive(kTagReal, "42"))));
  // Decimal forms are not supported (an assertion, not a value error).
  ASN1Ref decimal = Primitive(kTagReal, "03 312E35");
  EXPECT_THROW(AsReal(*decimal), EAssertionFailed);
  EXPECT_EQ(ErrorOf([&] { AsReal(*decimal); }), "Format not supported");
  EXPECT_EQ(ErrorOf([&] { AsReal(*Primitive(kTagInteger, "01")); }), kCouldNot);
}

TEST(ValuesReal, WritesDERSpecialValues) {
  const std::pair<double, const char*> cases[] = {
      {0.0, ""},       {-0.0, "43"},     {HUGE_VAL, "40"},  {-HUGE_VAL, "41"}, {std::nan(""), "42"},
      {1.0, "800001"}, {-0.5, "C0FF01"}, {1024.0, "800A01"}};
  for (const auto& [value, contents] : cases) {
    SCOPED_TRACE(contents);
    // The old octet FF shows that SetReal replaces the contents even for 0.0, whose encoding is
    // empty. For -0.5 the result is C0 (binary, negative), exponent FF (-1) and mantissa 01.
    ASN1Ref node = Primitive(kTagReal, "FF");
    SetReal(*node, value);
    EXPECT_EQ(ContentsHex(*node), contents);
  }
  ASN1Ref octets = Primitive(kTagOctetString);
  EXPECT_EQ(ErrorOf([&] { SetReal(*octets, 1.0); }), kCouldNot);
}

}  // namespace
}  // namespace halvex
