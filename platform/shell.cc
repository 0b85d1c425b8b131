#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace vellmark::platform {

bool ShellOpen(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return false;
  // Everything the children need is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (null_fd >= 0) ::close(null_fd);
    return false;
  }
  pid_t child = ::fork();
  if (child == 0) {
    // First child: a new session, then the program in a grandchild, so the
    // program is re-parented and never becomes our zombie.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    // The program starts with no signal blocked, whatever our threads block
    // (the server blocks SIGINT and SIGTERM for its main loop).
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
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
  if (null_fd >= 0) ::close(null_fd);
  if (child < 0) {
    ::close(report[0]);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without a byte once execve succeeded.
  char failed = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &failed, 1);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace vellmark::platform
