/*
 * Both calls go through Source(), which checks the pointer each time and turns null into an
 * EROException.
 */
#include "server/yarrow_service.h"

#include "platform/remote_exception.h"

namespace vellmark {

SeedSource& TYarrow::Source() {
  if (seeds_ == nullptr) throw platform::EROException("Seed service is not ready");
  return *seeds_;
}

void TYarrow::Accumulate(const Binary& Seed) { Source().Accumulate(Seed); }

void TYarrow::GetSeed(Binary& Seed) { Source().GetSeed(Seed); }

}  // namespace vellmark
