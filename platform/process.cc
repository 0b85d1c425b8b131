// The process helpers every system shares, over the calls of posix/ and
// win32/.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>

#include "platform/internal/file_names.h"
#include "toolkit/util/exception.h"

namespace vellmark::platform {

void CheckNoNul(const std::string& path) {
  if (HoldsNul(path)) {
    // Shows the name up to the NUL, the part a system call would have used.
    throw halvex::Exception("Invalid file name \"" + path.substr(0, path.find('\0')) +
                            "...\": it holds a NUL character");
  }
}

ProcessIdentity CurrentProcess() {
  // Worked out once and kept. Start 0 stands in when the process cannot be identified.
  static const ProcessIdentity self =
      IdentifyProcess(CurrentProcessId()).value_or(ProcessIdentity{CurrentProcessId(), 0});
  return self;
}

bool IsRunning(const ProcessIdentity& process) {
  auto now = IdentifyProcess(process.pid);
  // The same id with another start time is a different process, so it does not count.
  return now && now->start == process.start;
}

std::optional<std::uint64_t> EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  // strtoull reports overflow only through errno, so an older error must be cleared first. "12x",
  // "0" and numbers beyond 64 bits all count as not set.
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || *text == '-') return std::nullopt;
  return value;
}

}  // namespace vellmark::platform
