// The process-wide Yarrow generator and the random values drawn from it.
//
// CreateGlobalYarrow() makes the global generator (background reseeds)
// and installs it as the random source of the multi-precision integers
// (toolkit/mp/mp_random.h), so nonces, salts and random integers all come
// from it; FreeGlobalYarrow() clears the global reference, removes the
// source and then releases the generator. Module start-up follows the
// creation with a forced reseed:
//
//   halvex::CreateGlobalYarrow();
//   halvex::GlobalYarrow()->Entropy().ForceReseed(nullptr, 0, 1000);
//
// Listeners (the TMPYarrow components) hear of every reseed that starts
// and ends, in registration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "toolkit/mp/int/mp_random.h"
#include "toolkit/random/yarrow.h"

namespace halvex {

class TYarrowListener {
 public:
  virtual ~TYarrowListener() = default;
  virtual void GlobalReseeding(bool Slow) = 0;
  virtual void GlobalReseeded(bool Slow) = 0;
};

class TGlobalYarrow : public TYarrow, public TMPRandomSource {
 public:
  explicit TGlobalYarrow(TYarrowSystem& system = SystemYarrowSystem());
  ~TGlobalYarrow() override;

  void AddListener(TYarrowListener* listener);
  void RemoveListener(TYarrowListener* listener);

  // TMPRandomSource: X gets ceil(HighBit / 32) limbs of generator output,
  // positive, the top limb cut to HighBit mod 32 bits when that is not 0.
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override;

 private:
  void Notify(bool reseeded, bool slow);

  std::recursive_mutex FListenersLock;  // held while listeners are called
  std::vector<TYarrowListener*> FListeners;
};

// Creates the global generator; a second call while one exists does
// nothing.
void CreateGlobalYarrow(TYarrowSystem& system = SystemYarrowSystem());
void FreeGlobalYarrow();
// The global generator, or null.
TGlobalYarrow* GlobalYarrow() noexcept;

// Fills ceil(HighBit / 8) bytes with generator output and keeps only the
// low ((HighBit - 1) mod 8) + 1 bits of the first byte: a value uniform
// below 2^HighBit read most significant byte first. Errors: "HighBit must
// be non-zero.", "Must call CreateGlobalYarrow.".
void RandomBits(void* buffer, std::uint32_t HighBit);
// RandomMPInt of the global generator, with the same two errors.
void RandomMPInt(PMPInteger& X, std::uint32_t HighBit);

}  // namespace halvex
