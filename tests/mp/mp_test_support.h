// Helpers shared by the discrete-log and elliptic-curve tests: hex and
// OpenSSL BIGNUM conversions of PMPInteger values, a seeded random source
// for the nonces, and the committed fixtures.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/mp/int/mp_random.h"

namespace halvex::test {

// Unsigned big-endian hex (any case, even or odd length) to an integer.
MPInt MPFromHex(const std::string& hex);
// Lower-case hex of |X| without leading zeros ("0" for zero).
std::string MPToHex(PMPInteger X);
std::string BytesToHex(const std::string& bytes);
std::string HexToBytes(const std::string& hex);

struct BNFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using BN = std::unique_ptr<BIGNUM, BNFree>;
BN ToBN(PMPInteger X);
MPInt FromBN(const BIGNUM* b);

// A seeded source installed for the lifetime of the object.
class SeededRandom : public TMPRandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed);
  ~SeededRandom() override;
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override;
  std::mt19937_64& Engine() { return FEngine; }

 private:
  std::mt19937_64 FEngine;
  TMPRandomSource* FPrevious;
};

// Path of a committed fixture under tests/fixtures/mp/dl/.
std::string FixturePath(const std::string& name);
std::string ReadFile(const std::string& path);

}  // namespace halvex::test
