// Fuzz target for the seed file reader: any file contents are opened,
// read (when at least 32 bytes long) into a reseed, and rewritten with 32
// bytes at the start, never truncated. Anything else traps.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/random/yarrow.h"

namespace {

// A machine with a fast clock, so each blocking reseed runs its 4 rounds.
class FastMachine : public halvex::TYarrowSystem {
 public:
  std::uint64_t PerformanceCounter() override { return ++counter_; }
  std::uint64_t TickCount() override { return ticks_ += 1000; }
  void Sleep(std::uint32_t) override {}
  void OsRandom(void* buffer, std::size_t count) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<std::uint8_t>(i);
  }

 private:
  std::uint64_t counter_ = 0;
  std::uint64_t ticks_ = 0;
};

std::string ScratchPath() {
  char pattern[] = "/tmp/seed-file-fuzz-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) std::abort();
  ::close(fd);
  return pattern;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string ReadBack(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  Check(fd >= 0);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchPath();
  static FastMachine machine;
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    Check(fd >= 0);
    Check(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
  }
  halvex::TYarrow yarrow(true, machine);
  yarrow.SetSeedFilePath(path);
  const bool long_enough = size >= halvex::kSeedFileBytes;
  Check(yarrow.Generator().Reseeded() == long_enough);
  const std::string after = ReadBack(path);
  if (long_enough) {
    Check(after.size() == size);
    Check(after.compare(32, std::string::npos, reinterpret_cast<const char*>(data) + 32,
                        size - 32) == 0);
  } else {
    Check(after == std::string(reinterpret_cast<const char*>(data), size));
  }
  yarrow.SetSeedFilePath("");
  return 0;
}
