// Helpers the halvex_mp unit tests share: hex and OpenSSL BIGNUM
// conversions of PMPInteger values and a seeded random source for the
// nonces; with them the common hex and file helpers.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "tests/common/files.h"
#include "tests/common/hex.h"
#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/mp/int/mp_random.h"

namespace halvex::test {

// Unsigned big-endian hex (any case, even or odd length) to an integer.
MPInt MPFromHex(const std::string& hex);
// Lower-case hex of |X| without leading zeros ("0" for zero).
std::string MPToHex(PMPInteger X);
// |X| unsigned big-endian without leading zero bytes (empty for zero).
std::string MPToBytes(PMPInteger X);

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

}  // namespace halvex::test
