// Helpers the halvex_mp unit tests share: hex conversions of PMPInteger
// values and a seeded random source for the nonces; with them the common
// hex and file helpers (OpenSSL BIGNUM conversions: mp_bignum.h).
#pragma once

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
