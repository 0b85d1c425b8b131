// TMPYarrow: a component face over the global Yarrow generator. Every
// instance reads and writes the one global generator's settings and feeds
// or draws from it; its own OnReseeding / OnReseeded callbacks hear of
// every reseed of the global generator with the component as Sender.
//
// Creation fails with "Must call CreateGlobalYarrow." when there is no
// global generator. Like the pools themselves, Accumulate, ForceReseed and
// the setters need their callers to serialise them; GetRandom does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/random/global_yarrow.h"

namespace halvex {

class TMPYarrow;
using TReseedEvent = std::function<void(TMPYarrow& Sender, bool Slow)>;

class TMPYarrow : public TYarrowListener {
 public:
  TMPYarrow();
  TMPYarrow(const TMPYarrow&) = delete;
  TMPYarrow& operator=(const TMPYarrow&) = delete;
  ~TMPYarrow() override;

  std::uint32_t FastReseedTime() const;
  void SetFastReseedTime(std::uint32_t ms);
  std::uint32_t GateThreshold() const;
  void SetGateThreshold(std::uint32_t blocks);
  std::string SeedFilePath() const;
  void SetSeedFilePath(const std::string& path);
  std::uint32_t SlowReseedTime() const;
  void SetSlowReseedTime(std::uint32_t ms);
  std::uint32_t SourceCount() const;
  void SetSourceCount(std::uint32_t count);

  void Accumulate(const void* buffer, std::size_t count, std::uint32_t SrcID,
                  std::uint32_t EntrEst);
  void ForceReseed(const void* buffer, std::size_t count, std::uint32_t reseedTime);
  void GetRandom(void* buffer, std::size_t count);

  TReseedEvent OnReseeding;
  TReseedEvent OnReseeded;

  void GlobalReseeding(bool Slow) override;
  void GlobalReseeded(bool Slow) override;

 private:
  static TGlobalYarrow& Global();
};

}  // namespace halvex
