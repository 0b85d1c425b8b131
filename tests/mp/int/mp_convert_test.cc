// Text and byte conversions: the exact results of the format, round trips
// against OpenSSL's decimal and two's complement forms, and the errors.
#include <gtest/gtest.h>

#include <random>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

// The values are ints because 0x80 and above would not fit a signed char without narrowing.
// Building the string byte by byte also keeps embedded zero bytes, at which a C string would end.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

// Only Exception is turned into text; anything else escapes and fails the test. The marker
// returned without an exception makes a missing error show up as a plain mismatch.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(MpConvert, Base256Table) {
  struct Case {
    std::int32_t value;
    std::uint32_t fixed;
    std::string want;
  } cases[] = {
      {128, 0, Bytes({0x00, 0x80})},   {-128, 0, Bytes({0xFF, 0x80})},
      {0, 0, Bytes({0x00})},           {1, 4, Bytes({0, 0, 0, 1})},
      {127, 0, Bytes({0x7F})},         {-1, 0, Bytes({0xFF})},
      {-129, 0, Bytes({0xFF, 0x7F})},  {255, 0, Bytes({0x00, 0xFF})},
      {-256, 0, Bytes({0xFF, 0x00})},  {-1, 3, Bytes({0xFF, 0xFF, 0xFF})},
      {65535, 2, Bytes({0xFF, 0xFF})},
  };
  // A fixed length of 0 asks for the default form, where 128 gets a leading 00 so that it does not
  // read as negative. With a fixed length no such room is demanded: 65535 fills two bytes as FF
  // FF.
  for (const Case& c : cases) {
    MPInt x(IntToMPInt(c.value));
    EXPECT_EQ(MPIntToBase256(x, c.fixed), c.want) << c.value << " fixed " << c.fixed;
  }
  MPInt big(IntToMPInt(256));
  EXPECT_EQ(ErrorOf([&] { MPIntToBase256(big, 1); }),
            "MPIntToBase256: Integer too large for FixedOutputLen");
  // A null integer gives an empty string, whereas a zero value gives one 00 byte.
  EXPECT_EQ(MPIntToBase256(nullptr), "");

  struct Back {
    std::string bytes;
    const char* dec;
  } back[] = {{Bytes({0xFF, 0xFF}), "-1"},
              {Bytes({0x00, 0xFF}), "255"},
              {"", "0"},
              {Bytes({0x80}), "-128"},
              {Bytes({0x80, 0, 0, 0}), "-2147483648"},
              {Bytes({0xFF, 0, 0, 0, 0}), "-4294967296"},
              {Bytes({0x01, 0, 0, 0, 0}), "4294967296"}};
  // The top bit of the first byte decides the sign. The decoder also takes forms the encoder does
  // not produce: 80 alone reads as -128, which the encoder writes as FF 80.
  for (const Back& b : back) {
    MPInt x;
    Base256ToMPInt(x.ref(), b.bytes);
    EXPECT_EQ(MPIntToDec(x), b.dec);
  }
  MPInt limited;
  // The last argument limits the result to that many low bits: 12 bits of 12345678 hex leave 678.
  Base256ToMPInt(limited.ref(), Bytes({0x12, 0x34, 0x56, 0x78}), 12);
  EXPECT_EQ(MPIntToDec(limited), std::to_string(0x678));
}

TEST(MpConvert, Base256RoundTripsAgreeWithBignum) {
  Operands ops(0x5eed0301);
  for (int i = 0; i < 2000; ++i) {
    Bn a = ops.Make(kAllShapes[ops.Below(std::size(kAllShapes))], 1 + ops.Below(40));
    // Zero must not count as negative, or the complement below would be the full power of two,
    // which does not fit in the chosen length.
    const bool negative = ops.Below(2) && !BN_is_zero(a.get());
    BN_set_negative(a.get(), negative);
    MPInt x(FromBn(a.get()));
    const std::string der = MPIntToBase256(x);
    // Two's complement by the oracle: 2^(8 length) - |a| for a negative a;
    // a byte is added when the bit length is a multiple of 8.
    const int bits = BN_num_bits(a.get());
    // A bit length of 7 gives one byte, 8 and 9 give two, and zero gives one. For -129 the bit
    // length is 8, so the result is 65536 - 129 = FF7F.
    const std::size_t length = (bits + 7) / 8 + (bits % 8 == 0 ? 1 : 0);
    Bn value(BN_dup(a.get()));
    if (negative) {
      Bn power = NewBn();
      BN_set_bit(power.get(), static_cast<int>(8 * length));
      BN_set_negative(value.get(), 0);
      BN_sub(value.get(), power.get(), value.get());
    }
    std::string want(length, '\0');
    BN_bn2binpad(value.get(), reinterpret_cast<unsigned char*>(want.data()),
                 static_cast<int>(length));
    ASSERT_EQ(der, want) << Hex(a.get());
    MPInt back;
    Base256ToMPInt(back.ref(), der);
    ASSERT_EQ(Hex(back), Hex(a.get()));
    // Unsigned forms.
    std::string octets(BN_num_bytes(a.get()) + 3, '\x55');
    // The buffer is three bytes longer than the magnitude and filled with a non-zero pattern, so
    // leading bytes that were left unwritten would show.
    MPIntToOctets(x, octets.data(), octets.size());
    std::string wantOctets(octets.size(), '\0');
    BN_bn2binpad(a.get(), reinterpret_cast<unsigned char*>(wantOctets.data()),
                 static_cast<int>(wantOctets.size()));
    ASSERT_EQ(octets, wantOctets);
    MPInt u;
    OctetsToMPInt(u.ref(), octets.data(), octets.size());
    // The block is sized from the number of octets, leading zeros included: 7 octets take 2 limbs
    // even if the value fits in one.
    ASSERT_EQ(u->Size, (octets.size() + 3) / 4);
    // Octets carry no sign, so the result is compared with the magnitude.
    BN_set_negative(a.get(), 0);
    ASSERT_EQ(Hex(u), Hex(a.get()));
  }
}

TEST(MpConvert, OctetsEdgeCases) {
  MPInt x(IntToMPInt(5));
  // Empty input replaces the old value with a null pointer rather than with a zero.
  OctetsToMPInt(x.ref(), "", 0);
  EXPECT_EQ(x.get(), nullptr);
  const std::uint8_t data[] = {0xAB, 0xCD, 0xEF, 0x01, 0x23};
  // The low 20 bits of ABCDEF0123 are F0123, which Hex prints in whole bytes. The block still has
  // the two limbs that five octets need, although the kept bits would fit in one.
  OctetsToMPInt(x.ref(), data, sizeof data, 20);
  EXPECT_EQ(Hex(x), "0F0123");
  EXPECT_EQ(x->Size, 2u);
  const std::uint8_t zeros[] = {0, 0, 0};
  OctetsToMPInt(x.ref(), zeros, 3);
  EXPECT_EQ(x->Sign, 1);  // left for the next normalisation
  EXPECT_EQ(MPMSB(x), 0u);
  EXPECT_EQ(x->Sign, 0);
  // A magnitude too long for the buffer keeps its low bytes.
  MPInt v(IntToMPInt(0x123456));
  std::uint8_t out[2];
  // The top byte 12 is dropped without an error, unlike MPIntToBase256, which raises one when the
  // fixed length is too small.
  MPIntToOctets(v, out, 2);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x56);
}

TEST(MpConvert, DecimalAgreesWithBignum) {
  Operands ops(0x5eed0302);
  for (int i = 0; i < 1000; ++i) {
    Bn a = ops.Make(kAllShapes[ops.Below(std::size(kAllShapes))], 1 + ops.Below(60));
    BN_set_negative(a.get(), ops.Below(2));
    char* dec = BN_bn2dec(a.get());
    const std::string want(dec);
    OPENSSL_free(dec);
    MPInt x(FromBn(a.get()));
    ASSERT_EQ(MPIntToDec(x), want);
    MPInt back;
    ASSERT_TRUE(DecToMPInt(back.ref(), want));
    ASSERT_EQ(Hex(back), Hex(a.get()));
    // Base 16 with upper-case digits matches BN_bn2hex without zero padding.
    std::string hex = Hex(a.get());
    const bool neg = hex[0] == '-';
    std::string digits = hex.substr(neg ? 1 : 0);
    // For a text of zeros alone find_first_not_of returns npos, and the minimum then keeps the
    // last digit, so zero stays "0" while "0F" becomes "F".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    ASSERT_EQ(MPIntToBase(x, 16, "0123456789ABCDEF"), (neg ? "-" : "") + digits);
  }
}

TEST(MpConvert, TextParsingRules) {
  const std::string hex = "0123456789ABCDEF";
  struct Case {
    std::uint32_t base;
    const char* text;
    bool ok;
    const char* dec;
  } cases[] = {
      {16, "-1F", true, "-31"},  {10, "12A5", true, "12"},
      {10, "12x5", false, "12"}, {16, "", false, "0"},
      {16, "-", false, "0"},     {2, "1012", true, "5"},
      {16, "-0", true, "0"},     {16, "FFFFFFFFFFFFFFFFFFFF", true, "1208925819614629174706175"},
      {3, "2101", true, "64"},
  };
  // A character that is in the alphabet but too large for the base ends the number and still
  // counts as success: "12A5" in base 10 gives 12. One outside the alphabet, or no digits at all,
  // returns false, yet x holds what was read so far.
  for (const Case& c : cases) {
    MPInt x;
    EXPECT_EQ(BaseToMPInt(x.ref(), c.base, hex, c.text), c.ok) << c.text;
    EXPECT_EQ(MPIntToDec(x), c.dec) << c.text;
  }
  MPInt x;
  EXPECT_FALSE(BaseToMPInt(x.ref(), 16, hex, ""));
  // Even after a failed parse x must be a real zero and not null, since it is dereferenced here.
  EXPECT_EQ(x->Sign, 0);
  EXPECT_EQ(MPIntToBase(x, 16, hex), "0");
  EXPECT_EQ(MPIntToBase(nullptr, 10, "0123456789"), "0");
}

// Long texts take the divide-and-conquer path (and the bit packing of
// power-of-two bases): each agrees with OpenSSL reading the same digits,
// Horner's rule on BIGNUM for the bases OpenSSL has no reader for.
TEST(MpConvert, LongTextsAgreeWithBignum) {
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937 random(0x5eed2023);
  Ctx ctx(BN_CTX_new());
  for (std::uint32_t base : {10u, 16u, 2u, 8u, 3u, 7u, 36u}) {
    for (std::size_t length : {1u, 9u, 10u, 300u, 301u, 1025u, 5000u}) {
      SCOPED_TRACE("base " + std::to_string(base) + ", " + std::to_string(length) + " digits");
      std::string text = random() % 2 ? "-" : "";
      for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % base];
      Bn want = NewBn();
      BN_zero(want.get());
      for (std::size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i) {
        BN_mul_word(want.get(), base);
        BN_add_word(want.get(), static_cast<BN_ULONG>(alphabet.find(text[i])));
      }
      // The sign is set only after the loop, because BN_add_word on a negative number would reduce
      // the magnitude instead of appending the digit.
      if (text[0] == '-' && !BN_is_zero(want.get())) BN_set_negative(want.get(), 1);
      MPInt x;
      ASSERT_TRUE(BaseToMPInt(x.ref(), base, alphabet, text));
      ASSERT_EQ(Hex(x), Hex(want.get()));
    }
  }
  // And through OpenSSL's own decimal reader, at sizes where the halves
  // are joined several levels deep.
  for (std::size_t length : {2000u, 40000u}) {
    // The first digit is 1 to 9, so the text has no leading zero and its full length counts.
    std::string text(1, '1' + static_cast<char>(random() % 9));
    while (text.size() < length) text += static_cast<char>('0' + random() % 10);
    BIGNUM* parsed = nullptr;
    ASSERT_GT(BN_dec2bn(&parsed, text.c_str()), 0);
    // BN_dec2bn allocated the number because parsed was null; Bn takes over the ownership here.
    Bn want(parsed);
    MPInt x;
    ASSERT_TRUE(DecToMPInt(x.ref(), text));
    ASSERT_EQ(Hex(x), Hex(want.get())) << length;
  }
}

// A text whose value cannot fit the integer pool is refused before any
// arithmetic, with a message that says so; leading zeros do not count.
TEST(MpConvert, NumbersTooLargeForThePoolAreRefusedAtOnce) {
  const std::string hex = "0123456789ABCDEF";
  MPInt x(IntToMPInt(7));
  const std::string huge(2000000, 'F');
  // Each hex digit carries 4 bits, so 2000000 digits make 8000000 bits, or 250000 limbs of 32
  // bits.
  EXPECT_EQ(ErrorOf([&] { BaseToMPInt(x.ref(), 16, hex, huge); }),
            "BaseToMPInt: The number is too large for the integer pool: 2000000 digits in base 16 "
            "need at least 250000 limbs, the pool holds 32766");
  // One bit over: 32766 full limbs and a leading 1.
  EXPECT_NE(ErrorOf([&] {
              BaseToMPInt(x.ref(), 16, hex, "1" + std::string(32766 * 8, '0'));
            }).find("too large for the integer pool"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] {
              DecToMPInt(x.ref(), std::string(400000, '9'));
            }).find("400000 digits in base 10"),
            std::string::npos);
  // The text is longer than the one refused above, but only 2A counts, so it must be accepted and
  // give 42.
  ASSERT_TRUE(BaseToMPInt(x.ref(), 16, hex, std::string(2000000, '0') + "2A"));
  EXPECT_EQ(MPIntToDec(x), "42");
}

TEST(MpConvert, BaseAndDigitErrors) {
  MPInt x(IntToMPInt(10));
  struct Case {
    std::uint32_t base;
    const char* digits;
    const char* error;
  } cases[] = {
      {256, "0123456789", "Not enough digits for base conversion."},
      {11, "0123456789", "Not enough digits for base conversion."},
      {10, "01234-6789", "Minus sign \"-\" cannot be specified as a digit."},
      {0, "0123456789", "Base must be at least 2."},
      {1, "0123456789", "Base must be at least 2."},
  };
  // The third row has ten characters, enough for base 10, so the minus sign itself must be what is
  // reported. The text "101" is harmless, which leaves base and alphabet as the cause, and both
  // directions must give the same message.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { MPIntToBase(x, c.base, c.digits); }), c.error) << c.base;
    EXPECT_EQ(ErrorOf([&] { BaseToMPInt(x.ref(), c.base, c.digits, "101"); }), c.error) << c.base;
  }
}

}  // namespace
