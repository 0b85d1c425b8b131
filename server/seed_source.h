// What the seed service needs of the shared generator: feeding client
// bytes in and drawing 32-byte seeds. The seed module TdmYarrow
// (seed_module.h) is the source the server runs with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellmark {

constexpr std::size_t kSeedSize = 32;

class SeedSource {
 public:
  virtual ~SeedSource() = default;
  // Client seed material (source 1, no entropy credited).
  virtual void Accumulate(std::string_view seed) = 0;
  // Replaces seed with kSeedSize fresh bytes.
  virtual void GetSeed(std::string& seed) = 0;
};

}  // namespace vellmark
