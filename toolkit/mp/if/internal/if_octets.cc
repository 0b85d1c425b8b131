// Encoding buffers <-> integers, and random bytes for salts.
#include "toolkit/mp/if/internal/if_octets.h"

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/util/exception.h"

namespace halvex {

void IFOctetsToInteger(const TIFOctets& Bytes, PMPInteger& F) {
  OctetsToMPInt(F, Bytes.data(), Bytes.size());
  // When the conversion leaves F null, one limb is allocated so that callers receive a real
  // integer.
  if (F == nullptr) MPRealloc(F, 1);
}

bool IFIntegerToOctets(PMPInteger F, std::size_t Length, TIFOctets& Bytes) {
  if (F == nullptr || F->Sign < 0) return false;
  // Tested before Bytes is touched, so a refusal leaves its old contents. With Length 2, 65535 (16
  // bits) passes and 65536 (17 bits) fails.
  if (MPMSB(F) > 8 * Length) return false;
  Bytes.assign(Length, 0);
  MPIntToOctets(F, Bytes.data(), Length);
  return true;
}

void IFRandomOctets(std::uint8_t* Out, std::size_t Length) {
  // Returning before the source lookup lets an empty salt work with no generator installed.
  if (Length == 0) return;
  TMPRandomSource* source = MPRandomSource();
  if (source == nullptr) throw Exception("Must call CreateGlobalYarrow.");
  MPInt draw;
  source->RandomMPInt(draw.ref(), static_cast<std::uint32_t>(8 * Length));
  MPIntToOctets(draw, Out, Length);
}

}  // namespace halvex
