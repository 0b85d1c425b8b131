/*
 * Draws seeds straight from the operating system's random source, so client bytes are counted but
 * never mixed in; one lock covers the counter and the draws.
 */
#include "server/seed_source.h"

#include "platform/process.h"
#include "toolkit/util/wipe.h"

namespace vellmark {

void OsSeedSource::Accumulate(std::string_view) {
  std::lock_guard<std::mutex> lock(lock_);
  ++inputs_;
}

void OsSeedSource::GetSeed(std::string& seed) {
  std::lock_guard<std::mutex> lock(lock_);
  halvex::WipeString(seed);
  seed.assign(kSeedSize, '\0');
  platform::OsRandomBytes(seed.data(), seed.size());
}

std::size_t OsSeedSource::AccumulatedInputs() {
  std::lock_guard<std::mutex> lock(lock_);
  return inputs_;
}

}  // namespace vellmark
