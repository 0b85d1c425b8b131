#include "toolkit/random/yarrow_system.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "toolkit/util/exception.h"

namespace halvex {

namespace {

class TMachineYarrowSystem : public TYarrowSystem {
 public:
  std::uint64_t PerformanceCounter() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  std::uint64_t TickCount() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void Sleep(std::uint32_t milliseconds) override {
    if (milliseconds == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
  }
  void OsRandom(void* buffer, std::size_t count) override { OsRandomBytes(buffer, count); }
};

}  // namespace

TYarrowSystem& SystemYarrowSystem() noexcept {
  static TMachineYarrowSystem machine;
  return machine;
}

void OsRandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    ssize_t got = ::getrandom(p, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      throw Exception(std::string("Operating system random source failed: ") +
                      std::strerror(errno));
    }
    p += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace halvex
