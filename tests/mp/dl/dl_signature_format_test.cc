// The DER and raw signature formats: the strict reader on a table of
// malformed encodings, and the writer's layout.
#include <gtest/gtest.h>

#include <string>

#include "tests/mp/mp_test_support.h"
#include "toolkit/mp/dl/dl_signature_format.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using test::HexToBytes;
using test::MPFromHex;

struct DecodeCase {
  const char* name;
  std::string hex;
  bool ok;
  // Left empty, c also switches off the comparison of both halves, so such a case checks
  // acceptance alone.
  const char* c = "";  // expected halves (hex) when ok
  const char* d = "";
};

std::string Repeat(const char* byte, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += byte;
  return out;
}

TEST(SignatureFormat, DerReaderTable) {
  // The top bit is clear, so all 32 bytes are value and no leading 00 is needed: the INTEGER
  // length is 0x20 and the SEQUENCE length 2 + 32 + 3 = 0x25.
  const std::string max32 = "7f" + Repeat("ff", 31);  // 32-byte positive value
  // Each string reads as tag, length, contents: 30 06, then 02 01 01 and 02 01 02, gives the
  // halves 1 and 2. The reader is looser than DER in two accepted cases, a needless 00 before a
  // value and the 0x81 length form for a short SEQUENCE. All cases run with L = 32.
  const DecodeCase cases[] = {
      {"minimal", "3006020101020102", true, "01", "02"},
      {"superfluous leading 00 kept readable", "300702020001020102", true, "01", "02"},
      {"leading 00 before a high byte", "3026022100" + Repeat("ff", 32) + "020101", true},
      {"0x81 SEQUENCE length form", "308106020101020102", true, "01", "02"},
      {"zero value", "3006020100020100", true, "", ""},
      {"32-byte value",
       "3025"
       "0220" +
           max32 + "020101",
       true},
      {"zero-length INTEGER", "300402000200", false},
      {"INTEGER longer than what remains", "3006020501020102", false},
      {"INTEGER length beyond the signature", "3006020101020905", false},
      {"trailing byte after the SEQUENCE", "300602010102010200", false},
      {"extra element inside the SEQUENCE", "3009020101020102050000", false},
      {"SEQUENCE length too short", "3005020101020102", false},
      {"negative INTEGER", "3006020181020102", false},
      {"negative second INTEGER", "30060201010201ff", false},
      {"value of 2^256 or more (top byte not dropped)", "3026022101" + Repeat("00", 32) + "020101",
       false},
      {"INTEGER length L + 2",
       "3027022200"
       "00" +
           Repeat("11", 32) + "020101",
       false},
      {"0x82 length form", "30820006020101020102", false},
      {"wrong outer tag", "3106020101020102", false},
      {"wrong INTEGER tag", "3006030101020102", false},
      {"long form INTEGER length", "300702810101020102", false},
      {"only one INTEGER", "3003020101", false},
      {"empty", "", false},
      {"header only", "30", false},
  };
  for (const DecodeCase& c : cases) {
    const std::string sig = HexToBytes(c.hex);
    TSignatureHalves halves;
    EXPECT_EQ(DecodeSignature(sig.data(), sig.size(), 32, true, halves), c.ok) << c.name;
    if (c.ok && *c.c != '\0') {
      EXPECT_EQ(test::BytesToHex(halves.C), c.c) << c.name;
      EXPECT_EQ(test::BytesToHex(halves.D), c.d) << c.name;
    }
  }
}

TEST(SignatureFormat, DerReaderLimitsTotalLength) {
  // 2L + 8 bytes at most: L = 4 allows 16 bytes.
  const std::string ok = HexToBytes("300c020500ffffffff020300ffff");
  TSignatureHalves halves;
  // The signature is 14 bytes, 2 of header, 7 and 5 for the INTEGERs, and the sign-keeping 00 is
  // dropped from the halves. With L = 1 the limit falls to 10 bytes, and the 4-byte value would
  // not fit that L either.
  EXPECT_TRUE(DecodeSignature(ok.data(), ok.size(), 4, true, halves));
  EXPECT_EQ(test::BytesToHex(halves.C), "ffffffff");
  EXPECT_FALSE(DecodeSignature(ok.data(), ok.size(), 1, true, halves));
}

TEST(SignatureFormat, RawNeedsExactly2L) {
  TSignatureHalves halves;
  const std::string sig = HexToBytes(
      "0001"
      "0002");
  // Each half fills L = 2 bytes, and its leading zeros are stripped on reading, so 0001 comes back
  // as 01. One byte less or more than 2L is refused.
  EXPECT_TRUE(DecodeSignature(sig.data(), 4, 2, false, halves));
  EXPECT_EQ(test::BytesToHex(halves.C), "01");
  EXPECT_EQ(test::BytesToHex(halves.D), "02");
  EXPECT_FALSE(DecodeSignature(sig.data(), 3, 2, false, halves));
  const std::string longer = sig + '\0';
  EXPECT_FALSE(DecodeSignature(longer.data(), 5, 2, false, halves));
}

TEST(SignatureFormat, WriterLayout) {
  char buffer[160];
  // A top bit set gets a leading 00; a small value takes one byte.
  MPInt c = MPFromHex("80"), d = MPFromHex("05");
  // In DER form the values are not padded to L = 32: 80 becomes 02 02 00 80 and 05 becomes 02 01
  // 05, 9 bytes with the header. The raw form below pads each half to L instead.
  std::size_t n = EncodeSignature(c, d, 32, true, sizeof buffer, buffer, "MpEC");
  EXPECT_EQ(test::BytesToHex(std::string(buffer, n)),
            "3007020200800201"
            "05");
  n = EncodeSignature(c, d, 2, false, sizeof buffer, buffer, "MpEC");
  EXPECT_EQ(test::BytesToHex(std::string(buffer, n)), "00800005");
  // 66-byte halves (P-521): the SEQUENCE length takes the 0x81 form.
  MPInt big = MPFromHex("01" + Repeat("ff", 65));
  n = EncodeSignature(big, big, 66, true, sizeof buffer, buffer, "MpEC");
  // The contents are 136 bytes, more than the 127 a single length byte can express, so the header
  // grows to 3 bytes. The top byte 01 needs no leading 00, and the total of 139 stays within the
  // reader's 2L + 8 = 140.
  EXPECT_EQ(n, 3u + 2 * (2 + 66));
  EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 0x81);
  TSignatureHalves halves;
  EXPECT_TRUE(DecodeSignature(buffer, n, 66, true, halves));
  EXPECT_EQ(halves.C.size(), 66u);
  // Too short a buffer is an assertion of the given unit.
  try {
    // This encoding needs 9 bytes, so a size of 8 is one short. The unit name differs from the
    // other calls to show that the exception carries the caller's argument.
    EncodeSignature(c, d, 32, true, 8, buffer, "MpDL");
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Unit(), "MpDL");
    EXPECT_STREQ(e.what(), "Assertion failure");
  }
  // The raw form needs 2L = 4 bytes, again one more than given.
  EXPECT_THROW(EncodeSignature(c, d, 2, false, 3, buffer, "MpEC"), EAssertionFailed);
}

}  // namespace
}  // namespace halvex
