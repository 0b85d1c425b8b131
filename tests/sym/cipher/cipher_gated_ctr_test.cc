// The fused gate kernel of the Yarrow generator's output
// (aes_ctr_gated.h) against OpenSSL's AES computed gate by gate, with both
// forms of the AES-NI key expansion, for every key size, counters that
// carry across 64 and 128 bits, and gates of every shape. Without AES-NI
// (or with HALVEX_PORTABLE=1) the kernel is not in use and the tests are
// skipped.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/sym/cipher/aes_ctr_gated.h"
#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/util/exception.h"

namespace halvex {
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

}  // namespace
}  // namespace halvex
