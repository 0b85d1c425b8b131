/*
 * Moves magnitudes between strings and limbs, and lets a test take over the process-wide random
 * source. Strings are big-endian, whereas the limb vectors here start with the least significant
 * limb. SeededRandom puts the previous source back when destroyed, so nested objects must end in
 * reverse order.
 */
#include "tests/mp/mp_test_support.h"

#include <algorithm>

#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::test {

MPInt MPFromHex(const std::string& hex) {
  const std::string bytes = HexToBytes(hex.size() % 2 != 0 ? "0" + hex : hex);
  const std::size_t limbs = (bytes.size() + 3) / 4;
  std::vector<std::uint32_t> le(limbs + 1, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    le[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 1 - i]))
                 << (8 * (i % 4));
  }
  MPInt x;
  mp_internal::StoreMagnitude(x.ref(), le.data(), le.size(), 1, 1);
  return x;
}

std::string MPToBytes(PMPInteger X) {
  const std::uint32_t n = mp_internal::Significant(X);
  std::string bytes;
  for (std::uint32_t i = n; i-- > 0;) {
    const std::uint32_t v = X->Low(i);
    for (int k = 3; k >= 0; --k) bytes += static_cast<char>(v >> (8 * k));
  }
  // For zero the search returns npos; the min turns it into size(), which yields an empty string
  // instead of an exception.
  return bytes.substr(std::min(bytes.find_first_not_of('\0'), bytes.size()));
}

std::string MPToHex(PMPInteger X) {
  const std::string hex = BytesToHex(MPToBytes(X));
  const auto first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

SeededRandom::SeededRandom(std::uint64_t seed) : FEngine(seed) {
  FPrevious = SetMPRandomSource(this);
}

SeededRandom::~SeededRandom() { SetMPRandomSource(FPrevious); }

void SeededRandom::RandomMPInt(PMPInteger& X, std::uint32_t HighBit) {
  const std::uint32_t limbs = (HighBit + 31) / 32;
  std::vector<std::uint32_t> le(limbs);
  for (auto& l : le) l = static_cast<std::uint32_t>(FEngine());
  // For 33 bits the top limb is masked with 1. A multiple of 32 must skip this, as its mask would
  // be 0 and clear the limb.
  if (HighBit % 32 != 0) le[limbs - 1] &= (1u << (HighBit % 32)) - 1;
  mp_internal::StoreMagnitude(X, le.data(), le.size(), 1, limbs);
  if (X->Sign == 0) X->Sign = 1;
}

}  // namespace halvex::test
