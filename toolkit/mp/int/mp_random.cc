// Bounded random integers over the installed random source.
#include "toolkit/mp/int/mp_random.h"

#include <atomic>
#include <vector>

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using mp_internal::kUnit;

namespace {
std::atomic<TMPRandomSource*> gSource{nullptr};
}  // namespace

void TMPByteRandomSource::RandomMPInt(PMPInteger& X, std::uint32_t HighBit) {
  if (HighBit == 0) throw Exception("HighBit must be non-zero.");
  const std::uint32_t limbs = (HighBit + 31) / 32;
  std::vector<std::uint8_t> bytes(std::size_t{limbs} * 4);
  FFill(bytes.data(), bytes.size());
  MPDealloc(X);
  X = mp_internal::NewInteger(limbs);
  std::uint32_t* out = X->Limbs();
  for (std::uint32_t i = 0; i < limbs; ++i)
    out[i] = std::uint32_t{bytes[4 * i]} << 24 | std::uint32_t{bytes[4 * i + 1]} << 16 |
             std::uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
  if (HighBit % 32 != 0) out[0] &= (1u << (HighBit % 32)) - 1;
  X->Sign = +1;
  WipeBytes(bytes);
}

TMPRandomSource* SetMPRandomSource(TMPRandomSource* Source) noexcept {
  return gSource.exchange(Source);
}

TMPRandomSource* MPRandomSource() noexcept { return gSource.load(); }

void MPRandomBound(PMPInteger& X, PMPInteger XMin, PMPInteger XUBound, TMPRandomSource& Source) {
  if (XMin != nullptr) {
    HALVEX_ASSERT(kUnit, MPCompare(XMin, XUBound) < 0, "XMin must be less than XUBound");
    MPInt range;
    MPSub2(XUBound, XMin, range.ref());
    MPInt draw;
    MPRandomBound(draw.ref(), nullptr, range, Source);
    MPAdd(draw, XMin);
    MPDealloc(X);
    X = draw.release();
    return;
  }
  const std::uint32_t a = MPMSB(XUBound);
  MPInt draw;
  Source.RandomMPInt(draw.ref(), 2 * a);
  MPMul(draw, XUBound);
  MPShr(draw, 2 * a);
  MPRealloc(draw.ref(), (a + 31) / 32 == 0 ? 1 : (a + 31) / 32);
  MPDealloc(X);
  X = draw.release();
}

void MPRandomBound(PMPInteger& X, PMPInteger XMin, PMPInteger XUBound) {
  TMPRandomSource* source = MPRandomSource();
  if (source == nullptr) throw Exception("Must call CreateGlobalYarrow.");
  MPRandomBound(X, XMin, XUBound, *source);
}

}  // namespace halvex
