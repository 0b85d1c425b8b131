// Test helpers for the Yarrow generator: a machine whose counters, clock
// and operating-system bytes are fixed sequences, and small file helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "toolkit/random/yarrow_system.h"

namespace halvex::test {

// PerformanceCounter: 1000, 1001, ...; TickCount: 0, 1, 2, ... (one tick
// per call, so a blocking reseed of time t runs max(4, t + 1) rounds);
// Sleep does nothing; OsRandom: bytes os_base, os_base + 1, ...
class FixedYarrowSystem : public TYarrowSystem {
 public:
  explicit FixedYarrowSystem(std::uint8_t os_base = 0xA0) : os_base_(os_base) {}
  std::uint64_t PerformanceCounter() override { return counter_++; }
  std::uint64_t TickCount() override { return ticks_++; }
  void Sleep(std::uint32_t) override {}
  void OsRandom(void* buffer, std::size_t count) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<std::uint8_t>(os_base_ + i);
    ++os_calls_;
  }
  int OsCalls() const { return os_calls_.load(); }

 private:
  std::uint8_t os_base_;
  std::atomic<std::uint64_t> counter_{1000};
  std::atomic<std::uint64_t> ticks_{0};
  std::atomic<int> os_calls_{0};
};

// A fresh directory under /tmp, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return root_ + name; }

 private:
  std::string root_;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
unsigned FileMode(const std::string& path);

}  // namespace halvex::test
