// TdmYarrow: the seed module, one per process. It holds the TMPYarrow
// component MPYarrow1 over the global Yarrow generator, fixes the
// generator's settings (FastReseedTime 1, GateThreshold 10, SeedFilePath
// "Yarrow.rnd", SlowReseedTime 50, SourceCount 1, then SourceCount 2 so
// the clients' source 1 is valid), forces a slow reseed, and serialises the
// service "Yarrow"'s Accumulate and GetSeed with its lock.
//
// "Yarrow.rnd" is relative to the server's working directory (the
// per-user state directory). A second instance fails with "There can be
// only one instance of TdmYarrow per application" before it touches any
// setting; a seed file that cannot be opened makes creation fail with the
// file error, one held by another process with "Seed file ... is in use by
// another server". Needs the global generator.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "server/seed_source.h"
#include "toolkit/random/mp_yarrow.h"

namespace vellmark {

class TdmYarrow : public SeedSource {
 public:
  TdmYarrow();
  TdmYarrow(const TdmYarrow&) = delete;
  TdmYarrow& operator=(const TdmYarrow&) = delete;
  ~TdmYarrow() override;

  // Client seed material: source 1, estimate 0.
  void Accumulate(std::string_view seed) override;
  // kSeedSize bytes of generator output; "Yarrow has not been reseeded"
  // until the generator's first reseed has completed.
  void GetSeed(std::string& seed) override;

  // The process's completely created seed module, or null.
  static TdmYarrow* Instance() noexcept;
  // Reseeds of the global generator that have ended since creation.
  std::uint64_t ReseedsCompleted() const noexcept { return FReseedsCompleted.load(); }

 private:
  // Claims the one instance of the process for the object's lifetime.
  class TSingleInstance {
   public:
    TSingleInstance();
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;
  };

  void MPYarrow1Reseeding(halvex::TMPYarrow& Sender, bool Slow);
  void MPYarrow1Reseeded(halvex::TMPYarrow& Sender, bool Slow);

  TSingleInstance FInstance;  // first: nothing is touched when it fails
  std::mutex FLock;
  std::atomic<std::uint64_t> FReseedsCompleted{0};
  // Last, so it goes first: its destruction stops the reseed callbacks
  // before the fields they use go.
  halvex::TMPYarrow MPYarrow1;
};

}  // namespace vellmark
