// The VAES code of ECB and CTR against OpenSSL and against the AES-NI code
// (the same calls with VAES switched off), for every key size, runs that
// end inside and on the edge of a 16-block pass, and counters whose low 64
// bits or all 128 bits wrap inside a pass. Skipped where the CPU has no
// VAES (and under HALVEX_PORTABLE=1).
#include <gtest/gtest.h>

#include <string>

#include "tests/sym/cipher/cipher_openssl_oracle.h"
#include "toolkit/sym/cipher/internal/rijndael_core.h"

namespace halvex {
namespace {

using cipher_test::Bytes;
using cipher_test::Evp;
using cipher_test::Pattern;

const EVP_CIPHER* AesCtr(std::size_t key_size) {
  return key_size == 16   ? EVP_aes_128_ctr()
         : key_size == 24 ? EVP_aes_192_ctr()
                          : EVP_aes_256_ctr();
}

// Runs f with VAES on, then off; returns both results.
template <class F>
std::pair<Bytes, Bytes> BothWays(F&& f) {
  const bool previous = rijndael::SetUsesVAES(true);
  Bytes wide = f();
  rijndael::SetUsesVAES(false);
  Bytes narrow = f();
  rijndael::SetUsesVAES(previous);
  return {wide, narrow};
}

constexpr std::size_t kBlocks[] = {16, 17, 31, 32, 33, 47, 64, 100};

TEST(CipherVaes, EcbMatchesOpenSslAndAesNi) {
  if (!rijndael::UsesVAES()) GTEST_SKIP() << "VAES not in use";
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const Bytes key = Pattern(key_size, static_cast<std::uint32_t>(key_size));
    std::uint32_t ek[rijndael::kScheduleWords], dk[rijndael::kScheduleWords];
    const int rounds = rijndael::ExpandEncryptKey(key.data(), static_cast<int>(key_size), ek);
    rijndael::MakeDecryptKey(ek, rounds, dk);
    for (std::size_t blocks : kBlocks) {
      SCOPED_TRACE(std::to_string(key_size) + "-byte key, " + std::to_string(blocks) + " blocks");
      const Bytes plain = Pattern(16 * blocks, static_cast<std::uint32_t>(blocks));
      const auto [wide, narrow] = BothWays([&] {
        Bytes out(plain.size());
        rijndael::EncryptBlocks(ek, rounds, plain.data(), out.data(), blocks);
        return out;
      });
      const Bytes want = Evp(cipher_test::AesEcb(key_size), key, {}, plain, true);
      EXPECT_EQ(wide, want);
      EXPECT_EQ(narrow, want);
      const auto [back_wide, back_narrow] = BothWays([&] {
        Bytes out(want);
        rijndael::DecryptBlocks(dk, rounds, out.data(), out.data(), blocks);  // in place
        return out;
      });
      EXPECT_EQ(back_wide, plain);
      EXPECT_EQ(back_narrow, plain);
    }
  }
}

// A counter whose last `tail` bytes are FF except for the last, which is
// `last`: the carry comes 256 - last blocks in.
Bytes CounterNearWrap(int tail, std::uint8_t last) {
  Bytes c = Pattern(16, 7);
  for (int i = 16 - tail; i < 16; ++i) c[static_cast<std::size_t>(i)] = 0xFF;
  c[15] = last;
  return c;
}

TEST(CipherVaes, CtrMatchesOpenSslAndAesNiAcrossCarries) {
  if (!rijndael::UsesVAES()) GTEST_SKIP() << "VAES not in use";
  const Bytes counters[] = {
      Pattern(16, 3),           CounterNearWrap(8, 0xF0),  CounterNearWrap(8, 0xFE),
      CounterNearWrap(8, 0xC8), CounterNearWrap(16, 0xF8), CounterNearWrap(16, 0xFF)};
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const Bytes key = Pattern(key_size, static_cast<std::uint32_t>(key_size) + 100);
    std::uint32_t ek[rijndael::kScheduleWords];
    const int rounds = rijndael::ExpandEncryptKey(key.data(), static_cast<int>(key_size), ek);
    for (const Bytes& start : counters) {
      for (std::size_t blocks : kBlocks) {
        SCOPED_TRACE(std::to_string(key_size) + "-byte key, " + std::to_string(blocks) +
                     " blocks, counter " + cipher_test::ToHex(start));
        const Bytes data = Pattern(16 * blocks, static_cast<std::uint32_t>(blocks) + 9);
        Bytes end_wide, end_narrow;
        const auto [wide, narrow] = BothWays([&] {
          Bytes out(data), counter(start);
          rijndael::XorCTR(ek, rounds, counter.data(), out.data(), blocks);
          (rijndael::UsesVAES() ? end_wide : end_narrow) = counter;
          return out;
        });
        // OpenSSL starts with the counter block itself; ours increments
        // first.
        Bytes iv(start), end(start);
        rijndael::IncrementCounter(iv.data());
        for (std::size_t i = 0; i < blocks; ++i) rijndael::IncrementCounter(end.data());
        const Bytes want = Evp(AesCtr(key_size), key, iv, data, true);
        EXPECT_EQ(wide, want);
        EXPECT_EQ(narrow, want);
        EXPECT_EQ(end_wide, end);
        EXPECT_EQ(end_narrow, end);
      }
    }
  }
}

}  // namespace
}  // namespace halvex
