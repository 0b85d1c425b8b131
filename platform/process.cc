#include "platform/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name = info.dli_fname;
  if (name.empty() || name.find('/') == std::string::npos) return ExecutableFileName();
  char resolved[4096];
  if (::realpath(name.c_str(), resolved) != nullptr) return resolved;
  return name;
}

std::string ExecutableFileName() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void CreateEmptyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw halvex::Exception("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
  ::close(fd);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void SetWorkingDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) {
    throw halvex::Exception("Cannot change to directory \"" + path + "\": " + std::strerror(errno));
  }
}

void SleepMs(std::uint32_t milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::uint64_t TickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

int CurrentProcessId() { return static_cast<int>(::getpid()); }

void SetIdlePriority() {
  sched_param param{};
  ::sched_setscheduler(0, SCHED_IDLE, &param);  // best effort
}

bool LockMemory(const void* address, std::size_t size) { return ::mlock(address, size) == 0; }

void UnlockMemory(const void* address, std::size_t size) { ::munlock(address, size); }

std::optional<std::uint64_t> EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || *text == '-') return std::nullopt;
  return value;
}

void OsRandomBytes(void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = ::getrandom(p, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      throw halvex::Exception(std::string("Operating system random source failed: ") +
                              std::strerror(errno));
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace vellmark::platform
