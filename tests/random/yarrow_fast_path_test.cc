// The fused gate kernel of the generator's output: the kernel itself
// against OpenSSL's AES computed gate by gate, and a generator on the
// fused path against one on the block-by-block path (the same AES counter
// mode under a class of its own) over request sequences that start and
// stop anywhere in a block or a gate. Without AES-NI (or with
// HALVEX_PORTABLE=1) both generators run block by block and the kernel
// tests are skipped.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/random/yarrow_generator.h"
#include "toolkit/sym/cipher/aes_ctr_gated.h"
#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/sym/cipher/rijndael.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/exception.h"

namespace halvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// AES on one block with OpenSSL, for keys of 16, 24 or 32 bytes.
Bytes OpenSSLBlock(const Bytes& key, const Bytes& block) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(32);
  int n = 0;
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  if (n != 16) throw std::runtime_error("AES failed");
  out.resize(16);
  return out;
}

void Increment(Bytes& counter) {
  for (int i = 15; i >= 0; --i) {
    if (++counter[i] != 0) break;
  }
}

// The gates the kernel runs, one block at a time with OpenSSL.
struct ModelGates {
  Bytes key, counter, out;

  void Run(std::size_t first, std::size_t gate, std::size_t gates) {
    for (std::size_t g = 0; g < gates; ++g) {
      for (std::size_t i = 0; i < (g == 0 ? first : gate); ++i) {
        Increment(counter);
        const Bytes block = OpenSSLBlock(key, counter);
        out.insert(out.end(), block.begin(), block.end());
      }
      Bytes next;
      while (next.size() < key.size()) {
        Increment(counter);
        const Bytes block = OpenSSLBlock(key, counter);
        next.insert(next.end(), block.begin(), block.end());
      }
      next.resize(key.size());
      key = next;
    }
  }
};

struct KernelCase {
  const char* name;
  int key_bytes;
  Bytes counter;
  std::size_t first, gate, gates;
};

Bytes CounterEndingIn(std::uint8_t fill, int tail_bytes) {
  Bytes c(16, 0);
  for (int i = 16 - tail_bytes; i < 16; ++i) c[i] = fill;
  c[15] = static_cast<std::uint8_t>(c[15] - 3);  // the carry comes a few blocks in
  return c;
}

TEST(GatedCTRKernel, MatchesOpenSSLGateByGate) {
  if (!GatedCTRAvailable()) GTEST_SKIP() << "AES-NI not in use";
  const Bytes zero(16, 0);
  const std::vector<KernelCase> cases = {
      {"one gate of one block", 16, zero, 1, 1, 1},
      {"gates of one block", 16, zero, 1, 1, 9},
      {"short first gate", 16, zero, 3, 10, 5},
      {"first gate empty", 16, zero, 0, 10, 3},
      {"eight-lane gates", 16, zero, 8, 8, 4},
      {"long gates", 16, zero, 37, 37, 3},
      {"carry into the high half", 16, CounterEndingIn(0xFF, 8), 10, 10, 3},
      {"carry across all 128 bits", 16, CounterEndingIn(0xFF, 16), 10, 10, 3},
      {"192-bit key", 24, zero, 4, 10, 6},
      {"192-bit key, carry", 24, CounterEndingIn(0xFF, 8), 2, 2, 5},
      {"256-bit key", 32, zero, 7, 10, 6},
      {"256-bit key, carry", 32, CounterEndingIn(0xFF, 16), 1, 3, 5},
  };
  using rijndael::aesni::TKeyStep;
  const TKeyStep chosen = rijndael::aesni::KeyStep();
  std::mt19937 rng(20261221);
  for (const KernelCase& c : cases)
    for (TKeyStep form : {TKeyStep::kKeygenAssist, TKeyStep::kShuffleEnclast}) {
      SCOPED_TRACE(std::string(c.name) +
                   (form == TKeyStep::kKeygenAssist ? ", AESKEYGENASSIST" : ", PSHUFB+AESENCLAST"));
      rijndael::aesni::SetKeyStep(form);
      ModelGates model;
      for (int i = 0; i < c.key_bytes; ++i) model.key.push_back(static_cast<std::uint8_t>(rng()));
      model.counter = c.counter;
      Bytes key = model.key, counter = model.counter;
      Bytes out(16 * (c.first + (c.gates - 1) * c.gate), 0xEE);
      GatedCTRKeystream(key.data(), c.key_bytes, counter.data(), out.data(), c.first, c.gate,
                        c.gates);
      model.Run(c.first, c.gate, c.gates);
      EXPECT_EQ(out, model.out);
      EXPECT_EQ(key, model.key);
      EXPECT_EQ(counter, model.counter);
    }
  rijndael::aesni::SetKeyStep(chosen);
}

TEST(GatedCTRKernel, RejectsOtherKeySizes) {
  if (!GatedCTRAvailable()) GTEST_SKIP() << "AES-NI not in use";
  Bytes key(32, 1), counter(16, 0), out(16, 0);
  for (int size : {0, 15, 20, 33}) {
    EXPECT_THROW(GatedCTRKeystream(key.data(), size, counter.data(), out.data(), 1, 1, 1),
                 EAssertionFailed);
  }
}

// The AES counter-mode class under a descriptor of its own: a generator
// given it runs every block through the cipher object.
const TCipherClass kBlockByBlockCTR = TRijndael_CTR::Class();

// Both generators reseeded alike, then keyed with key_bytes bytes (16:
// the reseed's key as it is).
void Prepare(TGenerator& g, int key_bytes, std::uint32_t threshold) {
  TSHA1 digest;
  digest.Update("fast path test reseed");
  std::uint8_t out[20];
  g.Reseed(digest, out);
  if (key_bytes != 16) {
    Bytes key(static_cast<std::size_t>(key_bytes));
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 3);
    g.SetKey(key.data(), key_bytes);
  }
  g.SetGateThreshold(threshold);
}

struct PathCase {
  int key_bytes;
  std::uint32_t threshold;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.key_bytes << "-byte key, gate of " << c.threshold << " blocks";
}

class FusedAndBlockByBlock : public testing::TestWithParam<PathCase> {};

TEST_P(FusedAndBlockByBlock, GiveTheSameOutputKeyAndCount) {
  const PathCase c = GetParam();
  TGenerator fused;
  TGenerator plain(&kBlockByBlockCTR);
  Prepare(fused, c.key_bytes, c.threshold);
  Prepare(plain, c.key_bytes, c.threshold);

  // Lengths around block and gate boundaries, several gates at once, then
  // seeded random lengths; every fifth request refreshes the counter.
  const std::size_t gate = 16 * std::size_t{c.threshold};
  std::vector<std::size_t> lengths = {
      0,   1,        15,   16,       17,           31,       32,           33,  159, 160,
      161, gate - 1, gate, gate + 1, 3 * gate + 7, 5 * gate, 2 * gate - 9, 600, 599, 7};
  std::mt19937 rng(c.threshold * 100 + static_cast<unsigned>(c.key_bytes));
  for (int i = 0; i < 200; ++i) lengths.push_back(rng() % 601);
  for (int i = 0; i < 20; ++i) lengths.push_back(rng() % (4 * gate + 40));

  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + " of " + std::to_string(lengths[i]) + " bytes");
    Bytes a(lengths[i] + 1, 0xA5), b(lengths[i] + 1, 0x5A);
    if (i % 5 == 4) {
      fused.GetRandomFreshCounter(a.data(), lengths[i]);
      plain.GetRandomFreshCounter(b.data(), lengths[i]);
    } else {
      fused.GetRandom(a.data(), lengths[i]);
      plain.GetRandom(b.data(), lengths[i]);
    }
    // Nothing written past the request.
    EXPECT_EQ(a.back(), 0xA5);
    EXPECT_EQ(b.back(), 0x5A);
    a.pop_back();
    b.pop_back();
    ASSERT_EQ(a, b);
    ASSERT_EQ(fused.Key(), plain.Key());
    ASSERT_EQ(fused.BlocksSinceGate(), plain.BlocksSinceGate());
  }
}

INSTANTIATE_TEST_SUITE_P(KeySizesAndThresholds, FusedAndBlockByBlock,
                         testing::Values(PathCase{16, 1}, PathCase{16, 2}, PathCase{16, 10},
                                         PathCase{16, 1000}, PathCase{24, 1}, PathCase{24, 2},
                                         PathCase{24, 10}, PathCase{24, 1000}, PathCase{32, 1},
                                         PathCase{32, 2}, PathCase{32, 10}, PathCase{32, 1000},
                                         // A 20-byte key runs as AES-192 padded with zeros, and
                                         // the first gate's key replaces it with 24 bytes.
                                         PathCase{20, 10}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                           return "Key" + std::to_string(info.param.key_bytes) + "Gate" +
                                  std::to_string(info.param.threshold);
                         });

// A threshold lowered below the blocks already counted, and raised again,
// between requests that the fused path serves.
TEST(FusedAndBlockByBlockThresholds, FollowThresholdChanges) {
  TGenerator fused;
  TGenerator plain(&kBlockByBlockCTR);
  Prepare(fused, 16, 10);
  Prepare(plain, 16, 10);
  const std::vector<std::pair<std::uint32_t, std::size_t>> steps = {
      {10, 100}, {3, 1000}, {10, 37}, {1, 50}, {7, 4096}, {1000, 20000}, {2, 33}};
  for (const auto& [threshold, length] : steps) {
    fused.SetGateThreshold(threshold);
    plain.SetGateThreshold(threshold);
    Bytes a(length), b(length);
    fused.GetRandom(a.data(), length);
    plain.GetRandom(b.data(), length);
    ASSERT_EQ(a, b) << "threshold " << threshold;
    ASSERT_EQ(fused.Key(), plain.Key());
    ASSERT_EQ(fused.BlocksSinceGate(), plain.BlocksSinceGate());
  }
}

}  // namespace
}  // namespace halvex::test
