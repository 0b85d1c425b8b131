// Known-answer tests of AES: FIPS 197 Appendix C and SP 800-38A F.1-F.5,
// each in one call and in pieces, both directions.
#include <gtest/gtest.h>

#include <memory>

#include "tests/sym/cipher/cipher_test_util.h"
#include "toolkit/sym/cipher/rijndael.h"

namespace halvex {
namespace {

using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::ToHex;

TEST(CipherAesKat, Fips197AppendixC) {
  struct Case {
    const char* key;
    const char* ct;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes pt = FromHex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    TRijndael_ECB aes(key.data(), static_cast<int>(key.size()));
    // AES uses the key length in 32-bit words plus six: 16 bytes give 10 rounds, 24 give 12 and 32
    // give 14.
    EXPECT_EQ(aes.Rounds(), static_cast<int>(key.size()) / 4 + 6);
    Bytes block = pt;
    aes.EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block), c.ct) << c.key;
    // Works in place on the ciphertext just made, with the same object, so one key setup has to
    // serve both directions.
    aes.DecryptBlock(block.data());
    EXPECT_EQ(block, pt) << c.key;
  }
}

// SP 800-38A: the plaintext of every example, and the keys by size.
constexpr const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr const char* kKey128 = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char* kKey192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
constexpr const char* kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
constexpr const char* kIV = "000102030405060708090a0b0c0d0e0f";
// The CTR examples start at f0f1...feff; our counter is incremented before
// its first use, so the vector is that minus one.
constexpr const char* kCounterMinusOne = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfefe";

// One row of the table: which cipher to build, how to set it up, and the ciphertext expected for
// the start of kPlain.
struct ModeCase {
  const char* name;
  // A function and not an object, so the table calls no cipher code while static objects are
  // initialised.
  const TCipherClass& (*cipher_class)();
  int feedback;  // 0: the class default
  const char* key;
  // Null for ECB, which has no chaining value.
  const char* iv;
  const char* ct;
};

// The length of the ciphertext also decides how much of kPlain is used: 64 bytes for most rows, 18
// for the CFB8 rows. A row must not be longer than kPlain.
const ModeCase kModeCases[] = {
    {"ECB-128", TRijndael_ECB::Class, 0, kKey128, nullptr,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"ECB-192", TRijndael_ECB::Class, 0, kKey192, nullptr,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"ECB-256", TRijndael_ECB::Class, 0, kKey256, nullptr,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"CBC-128", TRijndael_CBC::Class, 0, kKey128, kIV,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"CBC-192", TRijndael_CBC::Class, 0, kKey192, kIV,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"CBC-256", TRijndael_CBC::Class, 0, kKey256, kIV,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"CFB128-128", TRijndael_CFB::Class, 0, kKey128, kIV,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"CFB128-192", TRijndael_CFB::Class, 0, kKey192, kIV,
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {"CFB128-256", TRijndael_CFB::Class, 0, kKey256, kIV,
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    {"CFB8-128", TRijndael_CFB::Class, 1, kKey128, kIV, "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
    {"CFB8-192", TRijndael_CFB::Class, 1, kKey192, kIV, "cda2521ef0a905ca44cd057cbf0d47a0678a"},
    {"CFB8-256", TRijndael_CFB::Class, 1, kKey256, kIV, "dc1f1a8520a64db55fcc8ac554844e889700"},
    {"OFB-128", TRijndael_OFB::Class, 0, kKey128, kIV,
     "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
    {"OFB-192", TRijndael_OFB::Class, 0, kKey192, kIV,
     "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
     "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
    {"OFB-256", TRijndael_OFB::Class, 0, kKey256, kIV,
     "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
     "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
    {"CTR-128", TRijndael_CTR::Class, 0, kKey128, kCounterMinusOne,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"CTR-192", TRijndael_CTR::Class, 0, kKey192, kCounterMinusOne,
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {"CTR-256", TRijndael_CTR::Class, 0, kKey256, kCounterMinusOne,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

// Returns a new cipher at the start of its stream. Chaining state moves on with every call, so
// each run needs its own; one that had already processed data would give other output.
std::unique_ptr<TCipher> MakeCipher(const ModeCase& c) {
  const Bytes key = FromHex(c.key);
  auto cipher = c.cipher_class().Create(key.data(), static_cast<int>(key.size()));
  // The feedback size belongs to block ciphers. The cast is not checked at run time, so a row may
  // set a feedback size only if its class derives from TBlockCipher.
  if (c.feedback != 0) static_cast<TBlockCipher&>(*cipher).SetFeedbackSize(c.feedback);
  if (c.iv != nullptr) {
    const Bytes iv = FromHex(c.iv);
    cipher->SetVector(iv.data(), iv.size());
  }
  return cipher;
}

// Splits each example into pieces of the given sizes (cycled) and runs
// both directions.
TEST(CipherAesKat, Sp800_38aInOneCallAndInPieces) {
  // ECB and CBC chain whole blocks only, so their pieces are whole blocks.
  const std::vector<std::vector<std::size_t>> stream_plans = {{0}, {1}, {5, 11}, {16}, {7, 33}};
  // A 0 means all the data in one call. Other sizes are repeated in turn, and the last piece is
  // cut to what is left: {7, 33} splits 64 bytes into 7, 33, 7 and 17, which crosses block borders
  // at uneven places, and {32, 16} gives 32, 16 and 16.
  const std::vector<std::vector<std::size_t>> block_plans = {{0}, {16}, {32, 16}};
  const Bytes plain = FromHex(kPlain);
  for (const ModeCase& c : kModeCases) {
    const Bytes ct = FromHex(c.ct);
    // Cuts the plaintext to the size of this row's ciphertext, since the CFB8 examples cover only
    // the first 18 bytes.
    const Bytes pt(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(ct.size()));
    const TCipherMode mode = c.cipher_class().Mode();
    // Chosen by the mode the class itself reports, so a new row gets the right plans without a
    // flag of its own.
    const auto& plans = mode == cmECB || mode == cmCBC ? block_plans : stream_plans;
    for (const auto& plan : plans) {
      for (bool encrypt : {true, false}) {
        auto cipher = MakeCipher(c);
        Bytes data = encrypt ? pt : ct;
        // Both restart for each direction, so encryption and decryption see the same split.
        std::size_t at = 0, step = 0;
        while (at < data.size()) {
          // The step grows without limit and the remainder picks the size: with {5, 11}, steps 0,
          // 1, 2 give 5, 11, 5.
          std::size_t n = plan[step++ % plan.size()];
          if (n == 0) n = data.size();
          // Keeps the last piece inside the buffer: an 18-byte row under {5, 11} ends with 2
          // bytes.
          n = std::min(n, data.size() - at);
          if (encrypt) {
            cipher->Encrypt(data.data() + at, n);
          } else {
            cipher->Decrypt(data.data() + at, n);
          }
          at += n;
        }
        // Compared as hex so that a failure shows readable text. The pieces must add up to the
        // same bytes as one call, whatever the split.
        EXPECT_EQ(ToHex(data), ToHex(encrypt ? ct : pt))
            << c.name << (encrypt ? " encrypt" : " decrypt") << " plan " << plan[0];
      }
    }
  }
}

// A key between two AES sizes is filled up with zero bytes to the next one, so a short key and its
// padded form are the same key.
TEST(CipherAesKat, ShortKeyIsPaddedWithZeros) {
  const Bytes five = FromHex("0102030405");
  Bytes padded = five;
  padded.resize(16, 0);
  TRijndael_ECB a(five.data(), 5), b(padded.data(), 16);
  // Two blocks of the same data for both ciphers; equal output shows that the two key schedules
  // agree.
  Bytes x = cipher_test::Pattern(32, 1), y = x;
  a.Encrypt(x.data(), x.size());
  b.Encrypt(y.data(), y.size());
  EXPECT_EQ(x, y);
  // The padded size is reported, not the 5 bytes passed in.
  EXPECT_EQ(a.KeySize(), 16);
  // 17..24 bytes: AES-192; 25..32: AES-256.
  const Bytes k17 = cipher_test::Pattern(17, 2), k25 = cipher_test::Pattern(25, 3);
  // 17 bytes become 24, and 24 / 4 + 6 = 12 rounds. One byte over a size is the case that would
  // show a key being cut instead of padded.
  EXPECT_EQ(TRijndael_ECB(k17.data(), 17).Rounds(), 12);
  EXPECT_EQ(TRijndael_ECB(k25.data(), 25).Rounds(), 14);
}

}  // namespace
}  // namespace halvex
