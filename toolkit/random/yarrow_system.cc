/*
 * Forwards clock, sleep and random requests to the operating-system layer and the standard thread
 * library, through one stateless object shared by all callers.
 */
#include "toolkit/random/yarrow_system.h"

#include <chrono>
#include <thread>

#include "toolkit/util/os_clock.h"
#include "toolkit/util/os_random.h"

namespace halvex {

namespace {

class TMachineYarrowSystem : public TYarrowSystem {
 public:
  std::uint64_t PerformanceCounter() override { return os::PerformanceCounter(); }
  std::uint64_t TickCount() override { return os::TickCount(); }
  void Sleep(std::uint32_t milliseconds) override {
    if (milliseconds == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
  }
  void OsRandom(void* buffer, std::size_t count) override { os::RandomBytes(buffer, count); }
};

}  // namespace

TYarrowSystem& SystemYarrowSystem() noexcept {
  // Built on the first call, which C++ makes thread-safe, and kept until program exit, so callers
  // may store the reference.
  static TMachineYarrowSystem machine;
  return machine;
}

}  // namespace halvex
