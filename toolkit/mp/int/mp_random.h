// Bounded random integers and the random source they draw from.
//
// The arithmetic does not own a generator: the process installs one
// TMPRandomSource (the global Yarrow generator does so when it is created;
// tests install a deterministic source). Without a source, drawing fails
// with "Must call CreateGlobalYarrow.".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

class TMPRandomSource {
 public:
  virtual ~TMPRandomSource() = default;
  // Resizes X to ceil(HighBit / 32) limbs of uniformly random bits below
  // 2^HighBit, Sign +1. HighBit 0 -> error "HighBit must be non-zero.".
  virtual void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) = 0;
};

// A source over a function that fills a buffer with random bytes. The
// limbs are filled from the bytes and the top limb masked to HighBit mod 32
// bits when that is non-zero.
class TMPByteRandomSource : public TMPRandomSource {
 public:
  using Filler = std::function<void(std::uint8_t* Buffer, std::size_t Count)>;
  explicit TMPByteRandomSource(Filler Fill) : FFill(std::move(Fill)) {}
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override;

 private:
  Filler FFill;
};

// Installs the process-wide source (not owned; null removes it) and returns
// the previous one.
TMPRandomSource* SetMPRandomSource(TMPRandomSource* Source) noexcept;
TMPRandomSource* MPRandomSource() noexcept;

// X = XMin + a random value in [0, XUBound - XMin) when XMin is given
// (XMin < XUBound, assertion "XMin must be less than XUBound", unit
// MpArith); with XMin none, a random value in [0, XUBound). The draw has
// 2a bits (a = MPMSB(XUBound)), is multiplied by the bound and shifted
// right by 2a bits; the result has ceil(a / 32) limbs.
void MPRandomBound(PMPInteger& X, PMPInteger XMin, PMPInteger XUBound);
void MPRandomBound(PMPInteger& X, PMPInteger XMin, PMPInteger XUBound, TMPRandomSource& Source);

}  // namespace halvex
