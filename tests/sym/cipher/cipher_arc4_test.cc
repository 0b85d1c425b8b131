// ARC4: published keystreams, stream continuation, the vector (the state
// S) and the key-size edge cases.
#include <gtest/gtest.h>

#include "tests/sym/cipher/cipher_test_util.h"
#include "toolkit/sym/cipher/arc4.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::ToHex;

// Checks TARC4 against known outputs and against its own behaviour under split calls, installed
// state, long keys and cloning. Stream encrypts a buffer of zeros, and since ARC4 XORs, what comes
// back is the bare keystream. It keys a new object on each call, so its result starts at offset 0
// and serves as the reference the later tests compare with.
Bytes Stream(const Bytes& key, std::size_t n) {
  TARC4 arc4(key.data(), static_cast<int>(key.size()));
  Bytes data(n, 0);
  arc4.Encrypt(data.data(), n);
  return data;
}

TEST(CipherArc4, PublishedStreams) {
  struct Case {
    std::string key, plain, cipher;
  } texts[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const Case& c : texts) {
    TARC4 arc4(c.key.data(), static_cast<int>(c.key.size()));
    std::string data = c.plain;
    arc4.Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), c.cipher) << c.key;
  }
  // RFC 6229: keystream at offsets 0 and 240.
  struct Offsets {
    const char* key;
    const char* at0;
    const char* at240;
  } rfc6229[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919",
       "28cb1132c96ce286421dcaadb8b69eae1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405060708090a0b0c0d0e0f10",
       "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c",
       "065902e4b620f6cc36c8589f66432f2bd39d566bc6bce3010768151549f3873f"},
  };
  for (const Offsets& c : rfc6229) {
    // 272 is 240 + 32, so the slice from 240 to the end is 32 bytes, the 64 hex digits of at240.
    const Bytes stream = Stream(FromHex(c.key), 272);
    EXPECT_EQ(ToHex(Bytes(stream.begin(), stream.begin() + 32)), c.at0) << c.key;
    EXPECT_EQ(ToHex(Bytes(stream.begin() + 240, stream.end())), c.at240) << c.key;
  }
}

TEST(CipherArc4, PiecesOfAnyLengthContinueTheStream) {
  const Bytes key = FromHex("0102030405");
  const Bytes whole = Stream(key, 100);
  TARC4 arc4(key.data(), 5);
  Bytes data(100, 0);
  std::size_t at = 0;
  // The pieces add up to 100. The empty one comes after a single byte, so it would show if a
  // zero-length call moved or reset the stream.
  for (std::size_t n : {1u, 0u, 15u, 16u, 68u}) {
    arc4.Encrypt(data.data() + at, n);
    at += n;
  }
  EXPECT_EQ(data, whole);
}

TEST(CipherArc4, VectorIsTheStatePermutation) {
  const Bytes key = FromHex("0102030405");
  TARC4 keyed(key.data(), 5);
  // S is read before anything is encrypted, because encryption permutes it further and it would no
  // longer match a stream from offset 0.
  const std::string s = keyed.GetVectorString();
  ASSERT_EQ(s.size(), 256u);

  // Installing S (with extra bytes, which are ignored) restarts i and j.
  TARC4 other(Bytes{9}.data(), 1);
  other.SetVectorString(s + "extra");
  Bytes data(40, 0);
  other.Encrypt(data.data(), data.size());
  EXPECT_EQ(data, Stream(key, 40));

  try {
    other.SetVectorString(s.substr(0, 255));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The vector for ARC4 must be a 256 byte permutation.");
  }
  // The 0xEE filler shows where copying stops: 300 bytes are asked for, 256 are written and
  // returned, and part[256] stays as it was.
  Bytes part(300, 0xEE);
  EXPECT_EQ(keyed.GetVector(part.data(), 300), 256u);
  EXPECT_EQ(part[256], 0xEE);
  EXPECT_EQ(keyed.GetVector(part.data(), 10), 10u);
}

TEST(CipherArc4, KeySizes) {
  try {
    TARC4 empty(nullptr, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ARC4: Invalid key size - 0");
  }
  // Only the first 256 bytes of a longer key count.
  const Bytes long_key = cipher_test::Pattern(300, 1);
  EXPECT_EQ(Stream(long_key, 64), Stream(Bytes(long_key.begin(), long_key.begin() + 256), 64));
}

TEST(CipherArc4, ZeroLengthCloneAndWipe) {
  const Bytes key = FromHex("0102030405");
  const Bytes whole = Stream(key, 30);
  TARC4 arc4(key.data(), 5);
  Bytes data(30, 0);
  arc4.Encrypt(data.data(), 7);
  arc4.Encrypt(data.data() + 7, 0);
  auto clone = TARC4::Class().CreateClone(arc4);
  // The clone writes the remaining 23 of 30 bytes into the same buffer, which matches only if it
  // took over the position after byte 7.
  clone->Encrypt(data.data() + 7, 23);
  EXPECT_EQ(data, whole);

  // A wiped cipher has no keystream: using it is an error, not plaintext.
  arc4.Wipe();
  EXPECT_EQ(arc4.GetVectorString(), std::string(256, '\0'));
  Bytes x(4, 1);
  EXPECT_THROW(arc4.Encrypt(x.data(), x.size()), EAssertionFailed);
  // The check comes before the XOR, so the buffer is untouched after the throw.
  EXPECT_EQ(x, Bytes(4, 1));
}

}  // namespace
}  // namespace halvex
