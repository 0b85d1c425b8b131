/*
 * Wraps Linux and POSIX calls for paths, small files, time, process identity, descriptors,
 * signals, locked memory and random bytes. The functions keep no state between calls, but some
 * change the whole process, such as its working directory, descriptor limit or SIGPIPE handling.
 * Creating files, changing directory and drawing random bytes throw with the system's error text,
 * while queries answer with an empty value, false or a fallback number. The file helpers turn away
 * a path holding a NUL, since the system would read the name only up to it.
 */
#include "platform/process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/internal/file_names.h"
#include "toolkit/util/exception.h"

namespace vellmark::platform {

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name = info.dli_fname;
  // For the main program the name can be what was typed to start it, with no folder. realpath
  // would look for that in the working directory, so /proc/self/exe is asked instead.
  if (name.empty() || name.find('/') == std::string::npos) return ExecutableFileName();
  char resolved[4096];
  if (::realpath(name.c_str(), resolved) != nullptr) return resolved;
  return name;
}

std::string ExecutableFileName() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminating NUL, so the length has to come from its result.
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The slash is kept so that a name can be appended directly: "/a/b" gives "/a/", and "b" gives an
// empty string.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramFileName(const std::string& name) { return name; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && !HoldsNul(path) && ::stat(path.c_str(), &st) == 0;
}

void CreateEmptyFile(const std::string& path) {
  CheckNoNul(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw halvex::Exception("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
  ::close(fd);
}

bool CreateFileExclusive(const std::string& path, const std::string& content) {
  CheckNoNul(path);
  // O_EXCL makes the test and the creation one step, so of several processes racing for the same
  // path one gets true and the others false.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw halvex::Exception("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
  ssize_t written = ::write(fd, content.data(), content.size());
  ::close(fd);
  (void)written;  // the file exists either way; its text is for people
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes) {
  if (HoldsNul(path)) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; O_NOFOLLOW
  // refuses a symbolic link as the last part of the path.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text(max_bytes, '\0');
  ssize_t n;
  do {
    n = ::read(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  // A file longer than max_bytes is cut there without notice; a shorter one loses the unused zero
  // bytes here.
  text.resize(static_cast<std::size_t>(n));
  return text;
}

bool RemoveFile(const std::string& path) { return !HoldsNul(path) && ::unlink(path.c_str()) == 0; }

void SetWorkingDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) {
    throw halvex::Exception("Cannot change to directory \"" + path + "\": " + std::strerror(errno));
  }
}

std::string WorkingDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  std::string path = buffer;
  return path.back() == '/' ? path : path + '/';
}

void SleepMs(std::uint32_t milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the time left back into ts, so a signal does not restart the full wait. 2500
  // ms starts as 2 s and 500000000 ns.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::uint64_t TickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345. The monotonic clock does not jump when the system time is
  // set.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

int CurrentProcessId() { return static_cast<int>(::getpid()); }

// The start time tells a process from a later one that was given the same id. A zombie counts as
// gone although its entry in /proc remains.
std::optional<ProcessIdentity> IdentifyProcess(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "pid (name) state ppid ..."; the name may hold spaces and brackets.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state, field;
  fields >> state;
  if (state == "Z" || state == "X" || state == "x") return std::nullopt;
  // starttime is field 22 of the line; state was field 3.
  for (int i = 4; i < 22 && fields >> field; ++i) {
  }
  // The loop has skipped fields 4 to 21, so the next one is field 22.
  std::uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return ProcessIdentity{pid, start};
}

std::uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    // The soft limit may go up to the hard limit without special rights; if the call is refused,
    // the old value is returned.
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

std::uint64_t DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur;
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
    if (count > 0) --count;  // the directory's own descriptor
  }
  return count;
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void SetIdlePriority() {
  sched_param param{};
  ::sched_setscheduler(0, SCHED_IDLE, &param);  // best effort
}

bool LockMemory(const void* address, std::size_t size) { return ::mlock(address, size) == 0; }

// Locks cover whole pages and do not nest, so this also unlocks other data on the same pages.
void UnlockMemory(const void* address, std::size_t size) { ::munlock(address, size); }

void OsRandomBytes(void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // A call may deliver fewer bytes than asked for, so the loop moves on by what came until the
    // buffer is full.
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
