// AES key wrap: the RFC 3394 section 4 vectors, the integrity check on
// unwrap, and the wycheproof key-wrap vectors.
#include <gtest/gtest.h>

#include "tests/common/wycheproof.h"
#include "tests/sym/cipher/cipher_test_util.h"
#include "toolkit/sym/cipher/aes_wrap.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::ToHex;

// Exercises key wrap at two levels: the TAES_Wrap object, which transforms key data in place and
// carries the integrity block in its 8-byte vector, and the string helpers, which handle vector
// and data as one string. A wrapped key is the vector followed by the transformed data, so it is 8
// bytes longer than the key. Order matters with the object: on unwrap the vector is loaded before
// Decrypt and judged after it. One table of known answers drives both levels; the later tests
// cover corruption, odd sizes and the external vectors.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// All fields are hex. The expected values are compared as text with ToHex output, so they have to
// stay in the same lowercase form.
struct WrapCase {
  const char* kek;
  const char* key_data;
  const char* wrapped;
};

constexpr const char* kKek128 = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kKek192 = "000102030405060708090a0b0c0d0e0f1011121314151617";
constexpr const char* kKek256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The corruption test takes row 0 by index and pairs it with kKek128, so that row has to stay
// first. Its 16 key bytes wrap to 24.
const WrapCase kRfc3394[] = {
    {kKek128, "00112233445566778899aabbccddeeff",
     "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
    {kKek192, "00112233445566778899aabbccddeeff",
     "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
    {kKek256, "00112233445566778899aabbccddeeff",
     "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
    {kKek192, "00112233445566778899aabbccddeeff0001020304050607",
     "031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2"},
    {kKek256, "00112233445566778899aabbccddeeff0001020304050607",
     "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"},
    {kKek256, "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
     "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
};

TEST(CipherWrap, Rfc3394ThroughTheClass) {
  for (const WrapCase& c : kRfc3394) {
    const Bytes kek = FromHex(c.kek);
    Bytes data = FromHex(c.key_data);
    TAES_Wrap wrap(kek.data(), static_cast<int>(kek.size()));
    // A new object already holds the default vector, so Encrypt needs no SetVector call before it.
    EXPECT_EQ(ToHex(wrap.GetVectorString()), "a6a6a6a6a6a6a6a6");
    wrap.Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(wrap.GetVectorString()) + ToHex(data), c.wrapped);

    // Unwrap: vector = A, decrypt R, the vector reads the default again.
    const Bytes wrapped = FromHex(c.wrapped);
    TAES_Wrap unwrap(kek.data(), static_cast<int>(kek.size()));
    // Decrypt works the vector back along with the data, so the first 8 wrapped bytes must be in
    // place before it runs.
    unwrap.SetVector(wrapped.data(), 8);
    Bytes r(wrapped.begin() + 8, wrapped.end());
    unwrap.Decrypt(r.data(), r.size());
    EXPECT_TRUE(unwrap.VectorIsDefault());
    EXPECT_EQ(ToHex(r), c.key_data);
  }
}

TEST(CipherWrap, Rfc3394ThroughTheHelpers) {
  for (const WrapCase& c : kRfc3394) {
    const std::string kek = Str(FromHex(c.kek));
    EXPECT_EQ(ToHex(AESWrapKey(kek, Str(FromHex(c.key_data)))), c.wrapped);
    std::string out;
    ASSERT_TRUE(AESUnwrapKey(kek, Str(FromHex(c.wrapped)), out));
    EXPECT_EQ(ToHex(out), c.key_data);
  }
}

TEST(CipherWrap, CorruptedWrappedKeyFailsTheIntegrityCheck) {
  const std::string kek = Str(FromHex(kKek128));
  const std::string good = Str(FromHex(kRfc3394[0].wrapped));
  // Of the 24 bytes, 0 to 7 belong to the vector and 8 to 23 to the data; a single flipped bit in
  // either part has to be noticed.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    // The old content shows that a failed unwrap empties the output instead of leaving it as it
    // was.
    std::string out = "stale";
    EXPECT_FALSE(AESUnwrapKey(kek, bad, out)) << "byte " << i;
    EXPECT_TRUE(out.empty());
  }
  // The class leaves the verdict in the vector.
  TAES_Wrap unwrap(kek.data(), 16);
  std::string bad = good;
  // Byte 20 is byte 12 of the data part, so the vector itself is loaded intact and the damage
  // reaches it only through Decrypt.
  bad[20] ^= 0x80;
  unwrap.SetVector(bad.data(), 8);
  unwrap.Decrypt(bad.data() + 8, 16);
  EXPECT_FALSE(unwrap.VectorIsDefault());
}

TEST(CipherWrap, SizesOutsideTheRfcAreRefused) {
  const std::string kek(16, 'k');
  // 0 and 8 are too short, since at least two 8-byte blocks are needed; 15, 17 and 23 are not
  // multiples of 8.
  for (std::size_t n : {0u, 8u, 15u, 17u, 23u}) {
    EXPECT_THROW(AESWrapKey(kek, std::string(n, 'x')), Exception) << n;
  }
  std::string out;
  // 16 is a multiple of 8 but would carry only one block of key data after the vector. 24 is
  // absent because its size is acceptable.
  for (std::size_t n : {0u, 8u, 16u, 23u, 25u, 31u}) {
    EXPECT_FALSE(AESUnwrapKey(kek, std::string(n, 'x'), out)) << n;
  }
  // The class itself ignores trailing bytes and leaves short buffers alone.
  TAES_Wrap wrap(kek.data(), 16);
  Bytes seven(7, 0x55);
  wrap.Encrypt(seven.data(), seven.size());
  EXPECT_EQ(seven, Bytes(7, 0x55));
  EXPECT_TRUE(wrap.VectorIsDefault());
  Bytes twenty = cipher_test::Pattern(20, 3), sixteen(twenty.begin(), twenty.begin() + 16);
  TAES_Wrap other(kek.data(), 16);
  // The same object can be used again because the 7-byte call left its vector at the default;
  // otherwise it would not start level with the new one. 20 bytes are two blocks plus 4, so the
  // result must equal that for 16.
  wrap.Encrypt(twenty.data(), twenty.size());
  other.Encrypt(sixteen.data(), sixteen.size());
  EXPECT_EQ(Bytes(twenty.begin(), twenty.begin() + 16), sixteen);
  EXPECT_EQ(wrap.GetVectorString(), other.GetVectorString());
}

TEST(CipherWrap, Wycheproof) {
  const test::WycheproofFile vectors("aes_wrap_test.json");
  const auto cases = vectors.Cases();
  ASSERT_GT(cases.size(), 100u);
  int checked = 0;
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.Id());
    const std::string kek = c.Bytes("key");
    const std::string msg = c.Bytes("msg");
    const std::string ct = c.Bytes("ct");
    const std::string result = c.Result();
    std::string out;
    if (result == "valid") {
      EXPECT_EQ(ToHex(AESWrapKey(kek, msg)), ToHex(ct)) << "tcId " << id;
      EXPECT_TRUE(AESUnwrapKey(kek, ct, out)) << "tcId " << id;
      EXPECT_EQ(out, msg) << "tcId " << id;
    } else if (result == "invalid") {
      // Refused either as a size the RFC does not allow or by the
      // integrity check.
      EXPECT_FALSE(AESUnwrapKey(kek, ct, out)) << "tcId " << id;
    } else {
      // "acceptable": an 8-byte key wrapped as the single block E(A || P).
      // That form is not the RFC 3394 index form; the helpers refuse
      // wrapped keys below 24 bytes.
      EXPECT_FALSE(AESUnwrapKey(kek, ct, out)) << "tcId " << id;
    }
    ++checked;
  }
  // No branch skips the increment, so this pins the number of cases in the vector file and has to
  // change along with it.
  EXPECT_EQ(checked, 165);
}

}  // namespace
}  // namespace halvex
