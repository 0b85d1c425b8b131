// Bounded random integers over the installed random source.
#include "toolkit/mp/int/mp_random.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_secret.h"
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

// The draws are nonces and keys: past the public bound and sizes, the
// arithmetic on them is constant time (no branch or index on their value),
// and a zero result keeps Sign +1 (an unnormalised zero).
void MPRandomBound(PMPInteger& X, PMPInteger XMin, PMPInteger XUBound, TMPRandomSource& Source) {
  if (XMin != nullptr) {
    HALVEX_ASSERT(kUnit, MPCompare(XMin, XUBound) < 0, "XMin must be less than XUBound");
    MPInt range;
    MPSub2(XUBound, XMin, range.ref());
    MPInt draw;
    MPRandomBound(draw.ref(), nullptr, range, Source);
    if (XMin->Sign < 0) {
      MPAdd(draw, XMin);
    } else {
      // The sum is below XUBound: its significant limbs are enough.
      const std::uint32_t size =
          std::max({draw->Size, XMin->Size, mp_internal::Significant(XUBound)});
      MPSecretAdd(draw, XMin, draw.ref());
      MPRealloc(draw.ref(), size);
    }
    MPDealloc(X);
    X = draw.release();
    return;
  }
  const std::uint32_t a = MPMSB(XUBound);
  MPInt draw, product;
  Source.RandomMPInt(draw.ref(), 2 * a);
  MPSecretMul(draw, XUBound, product.ref());
  // X = product >> 2a, in ceil(a / 32) limbs.
  const std::uint32_t limbs = std::max<std::uint32_t>(1, (a + 31) / 32);
  const std::uint32_t skip = 2 * a / 32, shift = 2 * a % 32;
  PMPInteger out = mp_internal::NewInteger(limbs);
  out->Sign = +1;
  auto limb = [&](std::uint32_t i) { return i < product->Size ? product->Low(i) : 0u; };
  for (std::uint32_t i = 0; i < limbs; ++i) {
    std::uint32_t v = limb(skip + i) >> shift;
    if (shift != 0) v |= limb(skip + i + 1) << (32 - shift);
    out->Low(i) = v;
  }
  MPDealloc(X);
  X = out;
}

void MPRandomBound(PMPInteger& X, PMPInteger XMin, PMPInteger XUBound) {
  TMPRandomSource* source = MPRandomSource();
  if (source == nullptr) throw Exception("Must call CreateGlobalYarrow.");
  MPRandomBound(X, XMin, XUBound, *source);
}

}  // namespace halvex
