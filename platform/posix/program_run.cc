/*
 * Runs a program with the given input on its stdin and collects its stdout, stopping it on cancel
 * or when the output passes a limit. RunProgram makes two pipes, spawns the child and closes the
 * child's ends. One poll loop then both writes and reads, so the two sides cannot block each other
 * on full pipes. Afterwards it waits for the child and turns the wait status into an exit code or
 * a signal. A program that could not be started is told in the result, with started left false.
 */
#include "platform/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vellmark::platform {

namespace {

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // A copy would close the same number twice, and by then it could belong to another open file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// SIGPIPE held back while the run writes to the program, so that a
// program which closes its input early gives EPIPE rather than ending us;
// a SIGPIPE raised by our writes is taken away before the mask goes back.
class PipeSignalHold {
 public:
  PipeSignalHold() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    // Looked at before blocking: a SIGPIPE that is already pending is not from our writes, and the
    // destructor must leave it in place.
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
  }
  PipeSignalHold(const PipeSignalHold&) = delete;
  PipeSignalHold& operator=(const PipeSignalHold&) = delete;
  ~PipeSignalHold() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      // A zero timeout takes the pending signal without waiting for one.
      const timespec now{0, 0};
      sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
  bool was_pending_ = false;
};

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec keeps these ends out of programs started elsewhere at the same time; the copies
  // dup2 makes in Spawn do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return true;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Starts argv with stdin and stdout on the given descriptors; the pid, or
// -1 with errno_out set.
pid_t Spawn(const std::vector<std::string>& argv, int in_fd, int out_fd, int& errno_out) {
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  // Closes whatever was opened without close-on-exec. Descriptor 2 is left alone, so the program
  // shares our stderr.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Blocked and ignored signals are inherited through exec. RunProgram holds SIGPIPE blocked at
  // this point, so without the empty mask and these defaults the program would start with it
  // blocked too.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The call returns the error number rather than setting errno, and searches PATH when the name
  // has no slash.
  errno_out = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return errno_out == 0 ? pid : -1;
}

// Whether the process has ended (its status then in status).
bool Reaped(pid_t pid, int& status) {
  for (;;) {
    // WNOHANG gives 0 while the program still runs, which ends up as false below.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return r < 0;  // no such child: nothing to wait for
  }
}

void SleepBriefly(int ms) { ::poll(nullptr, 0, ms); }

// SIGTERM, then SIGKILL when it has not ended within 2 s.
void Stop(pid_t pid, int& status) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (Reaped(pid, status)) return;
    SleepBriefly(20);
  }
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait has no time limit; it also collects the zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Cancelled(const ProgramRunOptions& options) { return options.cancel && options.cancel(); }

}  // namespace

std::string ProgramRun::Describe() const {
  if (!started) return "could not be run: " + start_error;
  // Asked before the signal, because a run ended by Stop usually has a signal in its status as
  // well.
  if (cancelled) return "was stopped";
  if (output_too_large) return "wrote too much output";
  if (signal != 0) return "ended by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exit_code);
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                      const ProgramRunOptions& options) {
  ProgramRun run;
  if (argv.empty() || argv[0].empty()) {
    run.start_error = "no program given";
    return run;
  }
  for (const std::string& a : argv) {
    if (a.find('\0') != std::string::npos) {
      run.start_error = "an argument holds a NUL byte";
      return run;
    }
  }
  Fd in_read, in_write, out_read, out_write;
  if (!MakePipe(in_read, in_write) || !MakePipe(out_read, out_write)) {
    run.start_error = std::strerror(errno);
    return run;
  }
  PipeSignalHold hold;
  int spawn_errno = 0;
  const pid_t pid = Spawn(argv, in_read.get(), out_write.get(), spawn_errno);
  // Our copies of the child's ends must go: while we held out_write, the read below would never
  // see the end of the output.
  in_read.Close();
  out_write.Close();
  if (pid < 0) {
    run.start_error = argv[0] + ": " + std::strerror(spawn_errno);
    return run;
  }
  run.started = true;
  // poll reports room for some bytes, not for the whole input; a blocking write of the rest could
  // hang while the program waits for us to read.
  SetNonBlocking(in_write.get());
  SetNonBlocking(out_read.get());
  std::size_t written = 0;
  if (input.empty()) in_write.Close();
  int status = 0;
  bool ended = false;
  char buffer[65536];
  while (out_read.get() >= 0) {
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {in_write.get(), POLLOUT, 0}};
    // The 100 ms limit lets a cancel be noticed while the program is silent.
    const int n = ::poll(fds, in_write.get() >= 0 ? 2 : 1, 100);
    if (n < 0 && errno != EINTR) break;
    if (Cancelled(options)) {
      run.cancelled = true;
      break;
    }
    if (in_write.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in_write.get(), input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
        in_write.Close();  // done, or the program stopped reading (EPIPE)
    }
    // POLLHUP alone also leads to a read, since the end of the output is known by a read of 0.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      ssize_t r = ::read(out_read.get(), buffer, sizeof buffer);
      if (r > 0) {
        // With 100 bytes kept and a limit of 120, a read of 30 stops the run and none of the 30
        // are added.
        if (run.output.size() + static_cast<std::size_t>(r) > options.max_output) {
          run.output_too_large = true;
          break;
        }
        run.output.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        out_read.Close();
      }
    }
  }
  // Closed before the wait, so that a program still reading sees the end of its input and one
  // still writing is not stuck on a full pipe.
  in_write.Close();
  out_read.Close();
  if (run.cancelled || run.output_too_large) {
    Stop(pid, status);
    ended = true;
  }
  // A program may close its stdout and go on running, so cancel is still asked for here.
  while (!ended) {
    if (Reaped(pid, status)) break;
    if (Cancelled(options)) {
      run.cancelled = true;
      Stop(pid, status);
      break;
    }
    SleepBriefly(20);
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace vellmark::platform
