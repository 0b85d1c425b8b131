// A seeded random source for the nonces and salts of signing tests: while
// it lives, the multi-precision random source (mp_random.h) draws from a
// fixed-seed generator, so a test signs the same octets on every run.
//
//   SeededRandomSource random;
//   SignWithECKey(value, key, &issuer, haSHA256);
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "toolkit/mp/int/mp_random.h"

namespace halvex::test {

class SeededRandomSource {
 public:
  explicit SeededRandomSource(std::uint32_t seed = 7)
      : FEngine(seed),
        FSource([this](std::uint8_t* out, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(FEngine());
        }),
        FPrevious(SetMPRandomSource(&FSource)) {}
  SeededRandomSource(const SeededRandomSource&) = delete;
  SeededRandomSource& operator=(const SeededRandomSource&) = delete;
  ~SeededRandomSource() { SetMPRandomSource(FPrevious); }

 private:
  std::mt19937 FEngine;
  TMPByteRandomSource FSource;
  TMPRandomSource* FPrevious;
};

}  // namespace halvex::test
