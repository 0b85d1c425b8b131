// The nonce source of the signing timing tests: serves the loaded slot's
// random bytes to every draw and marks what it serves secret, so the
// draw itself is timed (and checked under memcheck) alike for the fixed
// and the random class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "toolkit/mp/int/mp_random.h"

namespace halvex::bench {

using TBytes = std::vector<std::uint8_t>;

TBytes RandomBytes(std::mt19937_64& rng, std::size_t n);

class TSlotNonces : public TMPRandomSource {
 public:
  // The bytes of the slot being loaded (repeated when a draw needs more).
  void Set(const TBytes* bytes) { FBytes = bytes; }
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override;

 private:
  const TBytes* FBytes = nullptr;
};

// The process's one source, installed by the targets' Load.
TSlotNonces& SlotNonces();

}  // namespace halvex::bench
