// What the seed service needs of the shared generator: feeding client
// bytes in and drawing 32-byte seeds. The interim OsSeedSource stands in
// until the shared Yarrow generator is built behind this interface.
#pragma once

#include <cstddef>
#include <mutex>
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

// Interim: seeds come straight from the operating system's random source;
// accumulated bytes are accepted (and counted) but cannot weaken or
// strengthen that source. Calls are serialised.
class OsSeedSource : public SeedSource {
 public:
  void Accumulate(std::string_view seed) override;
  void GetSeed(std::string& seed) override;
  std::size_t AccumulatedInputs();

 private:
  std::mutex lock_;
  std::size_t inputs_ = 0;
};

}  // namespace vellmark
