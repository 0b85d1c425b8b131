/*
 * Puts one lock around feeding client bytes to the generator and drawing seeds from it.
 * Construction claims the instance, hooks the callbacks, applies the settings, forces a reseed and
 * only then publishes the pointer that Instance() returns. If a step throws, that pointer stays
 * null and unwinding the members gives the claim back.
 */
#include "server/seed_module.h"

#include "platform/process.h"
#include "toolkit/random/yarrow_seed_file.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace vellmark {

namespace {

constexpr std::uint32_t kClientSource = 1;
constexpr std::uint32_t kForcedReseedTime = 1000;

std::mutex gInstanceLock;
bool gClaimed = false;
std::atomic<TdmYarrow*> gInstance{nullptr};

}  // namespace

TdmYarrow::TSingleInstance::TSingleInstance() {
  std::lock_guard<std::mutex> lock(gInstanceLock);
  if (gClaimed) {
    throw halvex::Exception("There can be only one instance of TdmYarrow per application");
  }
  gClaimed = true;
}

TdmYarrow::TSingleInstance::~TSingleInstance() {
  std::lock_guard<std::mutex> lock(gInstanceLock);
  gClaimed = false;
}

TdmYarrow::TdmYarrow() {
  // Hooked before the forced reseed below, so its completion can be counted too.
  MPYarrow1.OnReseeding = [this](halvex::TMPYarrow& s, bool slow) { MPYarrow1Reseeding(s, slow); };
  MPYarrow1.OnReseeded = [this](halvex::TMPYarrow& s, bool slow) { MPYarrow1Reseeded(s, slow); };
  // The design settings, in their order.
  MPYarrow1.SetFastReseedTime(1);
  MPYarrow1.SetGateThreshold(10);
  try {
    MPYarrow1.SetSeedFilePath("Yarrow.rnd");
  } catch (const halvex::ESeedFileInUse&) {
    // Rethrown as the same type, so handlers for it still match, with the folder added to the
    // message.
    throw halvex::ESeedFileInUse("Seed file \"" + platform::WorkingDirectory() +
                                 "Yarrow.rnd\" is in use by another server (a VellmarkSrv of "
                                 "another session shares this state folder)");
  }
  MPYarrow1.SetSlowReseedTime(50);
  MPYarrow1.SetSourceCount(1);
  // Clients feed source 1.
  MPYarrow1.SetSourceCount(2);
  MPYarrow1.ForceReseed(nullptr, 0, kForcedReseedTime);
  gInstance.store(this);
}

// This body runs before the members are destroyed, so Instance() already returns null while they
// go.
TdmYarrow::~TdmYarrow() { gInstance.store(nullptr); }

TdmYarrow* TdmYarrow::Instance() noexcept { return gInstance.load(); }

void TdmYarrow::Accumulate(std::string_view seed) {
  std::lock_guard<std::mutex> lock(FLock);
  MPYarrow1.Accumulate(seed.data(), seed.size(), kClientSource, 0);
}

void TdmYarrow::GetSeed(std::string& seed) {
  halvex::WipeString(seed);
  seed.assign(kSeedSize, '\0');
  std::lock_guard<std::mutex> lock(FLock);
  try {
    MPYarrow1.GetRandom(seed.data(), seed.size());
  } catch (...) {
    // A failed draw leaves no partly filled seed with the caller.
    halvex::WipeString(seed);
    throw;
  }
}

void TdmYarrow::MPYarrow1Reseeding(halvex::TMPYarrow&, bool) {}

// The counter is atomic because ReseedsCompleted() reads it without FLock.
void TdmYarrow::MPYarrow1Reseeded(halvex::TMPYarrow&, bool) { ++FReseedsCompleted; }

}  // namespace vellmark
