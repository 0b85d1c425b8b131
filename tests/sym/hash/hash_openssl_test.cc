// Differential tests against OpenSSL's EVP digests: every message length
// from 0 to 300 bytes (all padding cases of both block sizes) and, for each
// length, the message split into two updates at every split point. MD2,
// which the installed OpenSSL lacks, is held to its own one-shot digest.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/sym/hash/hash_openssl_oracle.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {
namespace {

using test::Hex;
using test::kAllAlgorithms;

constexpr std::size_t kMaxLength = 300;

std::string SeededMessage(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string message(length, '\0');
  for (char& c : message) c = static_cast<char>(random() & 0xFF);
  return message;
}

std::string Oracle(THashAlgorithm algorithm, const std::string& message) {
  if (const EVP_MD* md = test::OpenSslDigest(algorithm)) return test::OpenSslDigestOf(md, message);
  return DigestOf(algorithm, message);
}

TEST(HashOpenSsl, EveryLengthAndEverySplitPoint) {
  for (THashAlgorithm algorithm : kAllAlgorithms) {
    const THashClass& hash_class = *HashClassOf(algorithm);
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const std::string message = SeededMessage(length, static_cast<std::uint32_t>(length));
      const std::string expected = Oracle(algorithm, message);
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(hash_class.DigestSize()));
      ASSERT_EQ(Hex(DigestOf(algorithm, message)), Hex(expected))
          << hash_class.Name() << " length " << length;
      auto hash = hash_class.Create();
      for (std::size_t split = 0; split <= length; ++split) {
        hash->Reset();
        hash->Update(message.data(), static_cast<std::int64_t>(split));
        hash->Update(message.data() + split, static_cast<std::int64_t>(length - split));
        hash->Finish();
        ASSERT_EQ(Hex(hash->DigestAsString()), Hex(expected))
            << hash_class.Name() << " length " << length << " split at " << split;
      }
    }
  }
}

// Random piece sizes, including empty pieces and pieces that end exactly
// on a block boundary, over messages long enough for the bulk block path.
TEST(HashOpenSsl, RandomPiecesOfLongMessages) {
  std::mt19937 random(20261221);
  for (THashAlgorithm algorithm : kAllAlgorithms) {
    const THashClass& hash_class = *HashClassOf(algorithm);
    const std::size_t block = static_cast<std::size_t>(hash_class.BlockSize());
    for (int round = 0; round < 40; ++round) {
      const std::string message = SeededMessage(random() % 5000, random());
      const std::string expected = Oracle(algorithm, message);
      auto hash = hash_class.Create();
      std::size_t at = 0;
      while (at < message.size()) {
        std::size_t piece;
        switch (random() % 4) {
          case 0: piece = 0; break;
          case 1: piece = block - at % block; break;  // up to the boundary
          case 2: piece = block * (1 + random() % 8); break;
          default: piece = random() % (3 * block); break;
        }
        piece = std::min(piece, message.size() - at);
        hash->Update(message.data() + at, static_cast<std::int64_t>(piece));
        at += piece;
      }
      hash->Finish();
      ASSERT_EQ(Hex(hash->DigestAsString()), Hex(expected))
          << hash_class.Name() << " length " << message.size();
    }
  }
}

}  // namespace
}  // namespace halvex
