#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace vellmark::platform {

namespace {

// Reads exactly n bytes (less only at the end of the pipe).
ssize_t ReadAll(int fd, void* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

void ClosePair(int pair[2]) {
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace

std::optional<ProcessIdentity> ShellStart(const std::string& program,
                                          const std::vector<std::string>& arguments) {
  if (program.empty() || program.find('\0') != std::string::npos) return std::nullopt;
  // Everything the children need is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];   // a byte from the program's process when execve failed
  int started[2];  // the program's process id, from the first child
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (null_fd >= 0) ::close(null_fd);
    return std::nullopt;
  }
  if (::pipe2(started, O_CLOEXEC) != 0) {
    ClosePair(report);
    if (null_fd >= 0) ::close(null_fd);
    return std::nullopt;
  }
  pid_t child = ::fork();
  if (child == 0) {
    // First child: a new session, then the program in a grandchild, so the
    // program is re-parented and never becomes our zombie.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      ssize_t ignored = ::write(started[1], &grandchild, sizeof grandchild);
      (void)ignored;
      _exit(grandchild < 0 ? 1 : 0);
    }
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    // The program starts with no signal blocked or ignored, whatever our
    // threads do (the server blocks SIGINT and SIGTERM for its main loop
    // and ignores SIGPIPE).
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    ::dup2(report[1], 3);  // close-on-exec: it closes when the program starts
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::close_range(4, UINT_MAX, 0);
    ::execve(program.c_str(), argv.data(), environ);
    char failed = 1;
    ssize_t ignored = ::write(3, &failed, 1);
    (void)ignored;
    _exit(127);
  }
  ::close(report[1]);
  ::close(started[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (child < 0) {
    ::close(report[0]);
    ::close(started[0]);
    return std::nullopt;
  }
  pid_t program_pid = 0;
  bool have_pid = ReadAll(started[0], &program_pid, sizeof program_pid) == sizeof program_pid;
  ::close(started[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without a byte once execve succeeded.
  char failed = 0;
  ssize_t n = ReadAll(report[0], &failed, 1);
  ::close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n != 0 || !have_pid) return std::nullopt;
  // A program that has already ended is known by its id alone.
  return IdentifyProcess(program_pid).value_or(ProcessIdentity{program_pid, 0});
}

bool ShellOpen(const std::string& program, const std::vector<std::string>& arguments) {
  return ShellStart(program, arguments).has_value();
}

}  // namespace vellmark::platform
