/*
 * Keeps up to eight blobs per thread, each filed under a tag and the limbs of its modulus, in a
 * short list searched from the front. Find stamps a hit from the thread's clock, and Store fills
 * free entries first, then overwrites the one with the lowest stamp. Store does not look for an
 * existing match, so call Find first and Store only after a miss.
 */
#include "toolkit/mp/int/internal/mp_constant_cache.h"

#include <algorithm>

#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/per_thread.h"

namespace halvex::mp_cache {
namespace {

constexpr std::size_t kEntries = 8;

struct TEntry {
  std::uint32_t Tag = 0;
  std::vector<std::uint32_t> Modulus;  // significant limbs, least significant first
  std::vector<std::uint64_t> Blob;
  std::uint64_t Used = 0;
};

struct TCache {
  std::vector<TEntry> Entries;
  std::uint64_t Clock = 0;
};

TCache& ThreadCache() { return PerThread<TCache>(); }

// Both sides count significant limbs only, so leading zero limbs in M do not prevent a match.
bool SameModulus(const TEntry& e, PMPInteger M, std::uint32_t n) {
  if (e.Modulus.size() != n) return false;
  for (std::uint32_t i = 0; i < n; ++i)
    if (e.Modulus[i] != M->Low(i)) return false;
  return true;
}

}  // namespace

const std::vector<std::uint64_t>* Find(std::uint32_t Tag, PMPInteger Modulus) {
  TCache& c = ThreadCache();
  const std::uint32_t n = mp_internal::Significant(Modulus);
  for (TEntry& e : c.Entries) {
    if (e.Tag == Tag && SameModulus(e, Modulus, n)) {
      e.Used = ++c.Clock;
      return &e.Blob;
    }
  }
  return nullptr;
}

void Store(std::uint32_t Tag, PMPInteger Modulus, std::vector<std::uint64_t> Blob) {
  TCache& c = ThreadCache();
  TEntry* slot = nullptr;
  if (c.Entries.size() < kEntries) {
    // Growing the vector may move the entries, which is one reason a pointer from Find ends with
    // the next Store.
    slot = &c.Entries.emplace_back();
  } else {
    slot = &*std::min_element(c.Entries.begin(), c.Entries.end(),
                              [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
  }
  const std::uint32_t n = mp_internal::Significant(Modulus);
  slot->Tag = Tag;
  slot->Modulus.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) slot->Modulus[i] = Modulus->Low(i);
  slot->Blob = std::move(Blob);
  slot->Used = ++c.Clock;
}

}  // namespace halvex::mp_cache
