// The signed multi-precision integer of the toolkit and its life cycle.
//
// A PMPInteger points at one block of 32-bit words in the global integer
// pool (mp_pool.h): Size (the number of limbs that follow), Sign (-1, 0 or
// +1) and Size limbs holding the magnitude, most significant limb first
// (Limbs()[0] is the top limb, Limbs()[Size - 1] the least significant).
// Leading zero limbs are allowed. A null handle is "none".
//
// Every integer is owned by exactly one variable. Operations that update an
// integer or produce a result take the handle by reference and replace it
// (the old block goes back to the pool); read-only operands are passed by
// value. MPInt is the owning holder: it converts to PMPInteger& so it can be
// passed straight to every operation, and caches its block when it goes out
// of scope.
//
//   MPInt x(IntToMPInt(5)), y;          // y is none
//   MPMul2(x, x, y);                     // y = 25
//   std::string dec = MPIntToDec(y);     // "25"
#pragma once

#include <cstdint>
#include <utility>

namespace halvex {

struct TMPInteger {
  std::uint32_t Size;  // number of limbs
  std::int32_t Sign;   // -1, 0 or +1
  // Limbs()[0] is the most significant limb.
  std::uint32_t* Limbs() noexcept { return reinterpret_cast<std::uint32_t*>(this + 1); }
  const std::uint32_t* Limbs() const noexcept {
    return reinterpret_cast<const std::uint32_t*>(this + 1);
  }
  // Limb of weight 2^(32 i): i = 0 is the least significant limb.
  std::uint32_t& Low(std::uint32_t i) noexcept { return Limbs()[Size - 1 - i]; }
  std::uint32_t Low(std::uint32_t i) const noexcept { return Limbs()[Size - 1 - i]; }
};
static_assert(sizeof(TMPInteger) == 8, "a block is Size + 2 words");

using PMPInteger = TMPInteger*;

// Gives X exactly NewSize limbs, keeping the value (limbs stay aligned at
// the least significant end). With Release set and the same slot count the
// block is resized in place; otherwise a new block is obtained and, with
// Release set, the old one is zeroed and cached. A none X becomes a zero of
// NewSize limbs.
void MPRealloc(PMPInteger& X, std::uint32_t NewSize, bool Release = true);

// Caches X's block (none is ignored) and leaves X none.
void MPDealloc(PMPInteger& X);

// A new integer equal to X with the same Size (none gives none).
PMPInteger MPCopy(PMPInteger X);

// Dest = copy of Source; the old Dest is released.
void MPAssign(PMPInteger Source, PMPInteger& Dest);

// One-limb integer from a signed 32-bit value.
PMPInteger IntToMPInt(std::int32_t n);

// Integer of LastIndex + 1 limbs copied from Limbs (most significant
// first), Sign -1 when Negative, else +1.
PMPInteger LimbsToMPInt(const std::uint32_t* Limbs, std::uint32_t LastIndex, bool Negative);

// Owning holder of one PMPInteger (RAII). Moves, never copies.
class MPInt {
 public:
  MPInt() noexcept = default;
  explicit MPInt(PMPInteger owned) noexcept : p_(owned) {}
  MPInt(MPInt&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  MPInt& operator=(MPInt&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  MPInt(const MPInt&) = delete;
  MPInt& operator=(const MPInt&) = delete;
  ~MPInt() { reset(); }

  // Passes the handle to the operations: by reference (to be replaced) or
  // by value (read only).
  operator PMPInteger&() & noexcept { return p_; }
  operator PMPInteger() const& noexcept { return p_; }
  PMPInteger& ref() noexcept { return p_; }
  PMPInteger get() const noexcept { return p_; }
  TMPInteger* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Gives up ownership without caching the block.
  PMPInteger release() noexcept { return std::exchange(p_, nullptr); }
  // Caches the block (if any) and holds `owned` instead.
  void reset(PMPInteger owned = nullptr) noexcept;

 private:
  PMPInteger p_ = nullptr;
};

}  // namespace halvex
