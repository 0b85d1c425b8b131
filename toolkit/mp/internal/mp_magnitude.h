// Helpers shared by the arithmetic's units (not part of the public API):
// making blocks, moving magnitudes between the stored form (most
// significant limb first) and little-endian working arrays, and the wiped
// working array itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/util/wipe.h"

namespace halvex::mp_internal {

inline constexpr const char* kUnit = "MpArith";

// Zeroes a working array before it is released or reused. One pass of
// zeros at memset speed; the barrier keeps the compiler from dropping the
// stores as dead. (Pool blocks get the full WipeMemory passes.)
inline void ZeroSecret(void* p, std::size_t bytes) noexcept {
  if (bytes == 0) return;
  __builtin_memset(p, 0, bytes);
  asm volatile("" : : "r"(p) : "memory");
}

// A fresh block of Size limbs from the global pool, Sign 0, limbs zero.
PMPInteger NewInteger(std::uint32_t Size);

// Number of significant limbs (0 for zero or none).
std::uint32_t Significant(PMPInteger X) noexcept;

// Little-endian working array of 32-bit limbs, wiped when it goes away.
class TLimbs {
 public:
  TLimbs() = default;
  explicit TLimbs(std::size_t n) : FLimbs(n, 0) {}
  TLimbs(const TLimbs&) = delete;
  TLimbs& operator=(const TLimbs&) = delete;
  TLimbs(TLimbs&&) = default;
  TLimbs& operator=(TLimbs&& other) noexcept {
    Wipe();
    FLimbs = std::move(other.FLimbs);
    return *this;
  }
  ~TLimbs() { Wipe(); }
  void Wipe() noexcept {
    ZeroSecret(FLimbs.data(), FLimbs.capacity() * 4);
    FLimbs.clear();
  }
  // Resizes to n limbs, all zero (old contents wiped).
  void Reset(std::size_t n) {
    Wipe();
    FLimbs.assign(n, 0);
  }
  std::uint32_t* data() noexcept { return FLimbs.data(); }
  const std::uint32_t* data() const noexcept { return FLimbs.data(); }
  std::size_t size() const noexcept { return FLimbs.size(); }
  std::uint32_t& operator[](std::size_t i) noexcept { return FLimbs[i]; }
  std::uint32_t operator[](std::size_t i) const noexcept { return FLimbs[i]; }

 private:
  std::vector<std::uint32_t> FLimbs;
};

// Working array of W words (32- or 64-bit), zeroed before its storage is
// released (when it goes away or is reset).
template <class W>
class TWipedWords {
 public:
  TWipedWords() = default;
  explicit TWipedWords(std::size_t n) : FWords(n, 0) {}
  TWipedWords(const TWipedWords&) = delete;
  TWipedWords& operator=(const TWipedWords&) = delete;
  ~TWipedWords() { Wipe(); }
  void Wipe() noexcept { ZeroSecret(FWords.data(), FWords.size() * sizeof(W)); }
  // Resizes to n words, all zero (old contents wiped).
  void Reset(std::size_t n) {
    Wipe();
    std::vector<W>().swap(FWords);
    FWords.assign(n, 0);
  }
  W* data() noexcept { return FWords.data(); }
  const W* data() const noexcept { return FWords.data(); }
  std::size_t size() const noexcept { return FWords.size(); }
  W& operator[](std::size_t i) noexcept { return FWords[i]; }
  W operator[](std::size_t i) const noexcept { return FWords[i]; }

 private:
  std::vector<W> FWords;
};

// |X| as W words, least significant first, zero padded to Count words.
template <class W>
void LoadWords(W* Out, std::size_t Count, PMPInteger X) {
  const std::uint32_t n = Significant(X);
  const std::uint32_t* last = n == 0 ? nullptr : X->Limbs() + X->Size - 1;  // limb 0
  if constexpr (sizeof(W) == 4) {
    for (std::size_t i = 0; i < Count; ++i) Out[i] = i < n ? *(last - i) : 0;
  } else {
    const std::size_t pairs = n / 2 < Count ? n / 2 : Count;
    for (std::size_t j = 0; j < pairs; ++j)
      Out[j] = W{*(last - 2 * j)} | W{*(last - 2 * j - 1)} << 32;
    for (std::size_t j = pairs; j < Count; ++j) Out[j] = 2 * j < n ? W{*(last - 2 * j)} : 0;
  }
}

// W words back to 32-bit limbs (n32 of them), least significant first.
template <class W>
void UnpackWords(std::uint32_t* Out, std::size_t n32, const W* In) {
  constexpr std::size_t per = sizeof(W) / 4;
  for (std::size_t i = 0; i < n32; ++i)
    Out[i] = static_cast<std::uint32_t>(In[i / per] >> (32 * (i % per)));
}

// The significant limbs of |X|, least significant first, into Out (at
// least MinSize limbs, zero padded). Returns the significant count.
std::uint32_t LoadMagnitude(PMPInteger X, TLimbs& Out, std::size_t MinSize = 0);

// X = Sign * the magnitude in Limbs[0..n) (little-endian), in a block of
// max(significant, MinSize, 1) limbs; Sign becomes 0 for a zero magnitude.
// X's old block is reused when the slot count allows, else cached.
void StoreMagnitude(PMPInteger& X, const std::uint32_t* Limbs, std::size_t n, int Sign,
                    std::uint32_t MinSize = 1);

// Makes X a block of exactly Size limbs (contents undefined afterwards
// except Size), reusing the old block when the slot count is the same.
void Reshape(PMPInteger& X, std::uint32_t Size);

}  // namespace halvex::mp_internal
