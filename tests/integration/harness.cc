/*
 * Gives the integration tests a private place to run in, control over child processes, raw socket
 * access to the server and the client library's exports as function pointers. TestEnvironment
 * changes the variables of the test process itself and ChildProcess copies them into its children,
 * so an environment must exist before anything is started. Those variables are process-wide: with
 * two environments alive, the later one is in force. StartServer returns only when the server
 * accepts a connection, and the ChildProcess it returns owns that process and stops it on
 * destruction. Waiting is done by polling with a time limit, so a hung server fails a test instead
 * of blocking it.
 */
#include "tests/integration/harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "contract/proxies.h"
#include "platform/frame_io.h"
#include "platform/pipe_channel.h"

extern char** environ;

namespace vellmark::test {

std::string ServerProgram() { return VELLMARK_SRV_PATH; }
std::string ClientLibrary() { return VELLMARK_CLI_PATH; }
std::string DriverProgram() { return VELLMARK_DRIVER_PATH; }

TestEnvironment::TestEnvironment() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/vellmark-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The root keeps a trailing slash, and paths are built by appending names to it directly.
  root_ = std::string(pattern) + "/";
  ::mkdir((root_ + "home").c_str(), 0700);
  ::mkdir(Runtime().c_str(), 0700);
  ::mkdir(Config().c_str(), 0700);
  ::setenv("HOME", (root_ + "home").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root_ + "state").c_str(), 1);
  // No test reaches the desktop's session bus (a tray icon would show up
  // there); the tray tests start their own and name it for the server.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TestEnvironment::~TestEnvironment() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TestEnvironment::MakeFolder(const std::string& name) const {
  std::string path = root_ + name + "/";
  // An existing folder is no error, so asking for the same name twice gives the same folder.
  std::filesystem::create_directories(path);
  return path;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_file,
                           const std::vector<std::string>& extra_env, const std::string& cwd)
    : ChildProcess(argv, log_file, ChildSetup{extra_env, cwd}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_file,
                           const ChildSetup& setup) {
  std::vector<char*> args;
  // execve wants non-const pointers but does not change the strings. They point into argv, which
  // outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // setup.env entries replace inherited ones of the same name.
  auto key = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // Whole names are compared: an entry "HOME=/x" drops the inherited HOME but leaves a variable
    // called HOMEDIR.
    for (const auto& x : setup.env) replaced = replaced || key(x) == key(entry);
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& e : setup.env) env_strings.push_back(e);
  // LISTEN_PID is the child's pid, written in the child.
  char listen_pid[32] = "LISTEN_PID=";
  bool hand_over = setup.listen_fd >= 0;
  // A test that sets LISTEN_PID itself keeps its value, even one that does not match the child.
  // LISTEN_FDS below follows the same rule.
  bool own_pid = hand_over && std::none_of(setup.env.begin(), setup.env.end(),
                                           [&](auto& e) { return key(e) == "LISTEN_PID"; });
  if (hand_over && std::none_of(setup.env.begin(), setup.env.end(),
                                [&](auto& e) { return key(e) == "LISTEN_FDS"; })) {
    env_strings.push_back("LISTEN_FDS=1");
  }
  std::vector<char*> env;
  // Pointers are taken only after the last push_back, since a growing vector would move the
  // strings. listen_pid is an array in this frame; fork gives the child its own copy, so filling
  // it there also changes what this list points to.
  for (auto& e : env_strings) env.push_back(e.data());
  if (own_pid) env.push_back(listen_pid);
  env.push_back(nullptr);
  // Only async-signal-safe calls between fork and exec: the test may run
  // threads.
  int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  rlimit files{static_cast<rlim_t>(setup.max_open_files),
               static_cast<rlim_t>(setup.max_open_files)};
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(null_fd, 0);
    ::dup2(log, 1);
    ::dup2(setup.stderr_fd >= 0 ? setup.stderr_fd : log, 2);
    // _exit skips the exit handlers and stdio buffers inherited from the test, which would
    // otherwise run or be flushed twice. Status 126 means the set-up failed and 127 that the
    // program could not be run.
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) _exit(126);
    if (setup.max_open_files != 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
    if (hand_over) {
      // The handed-over socket must be descriptor 3. Calling dup2 from 3 to 3 does nothing and
      // would leave close-on-exec set, so that case clears the flag by hand; in the other case the
      // copy is made without it.
      if (setup.listen_fd == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else if (::dup2(setup.listen_fd, 3) != 3) {
        _exit(126);
      }
      if (own_pid) {
        char digits[16];
        int n = 0;
        // Formats the pid by hand because snprintf is not async-signal-safe. Digits come out
        // lowest first, so 4711 is stored as "1174" and copied back from the end.
        for (pid_t p = ::getpid(); p > 0; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
        char* at = listen_pid + 11;  // after "LISTEN_PID="
        while (n > 0) *at++ = digits[--n];
        *at = '\0';
      }
    }
    ::execve(argv[0].c_str(), args.data(), env.data());
    _exit(127);
  }
  // The child has its own copies by now, so the parent's are closed even when the fork failed.
  if (log >= 0) ::close(log);
  if (null_fd >= 0) ::close(null_fd);
  if (pid_ < 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

// The source gives up the pid, so only one object ever signals and reaps the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held until now is killed at once, without the SIGTERM and grace period the
    // destructor gives.
    Kill();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // Allows ten seconds for an orderly end. If that is enough, pid_ is already -1 and Kill does
  // nothing; otherwise Kill forces the end.
  if (pid_ > 0) Terminate(10000);
  Kill();
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = 0;
  bool done = Eventually(
      [&] {
        // WNOHANG returns 0 while the child runs, which keeps the poll going until the time limit.
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        return r == pid_;
      },
      timeout_ms);
  // pid_ is kept after a timeout, so the caller can wait again or kill.
  if (!done) return -1;
  // The child is reaped and its pid may be reused, so it must not be signalled any more.
  pid_ = -1;
  return status;
}

int ChildProcess::Terminate(int timeout_ms) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return Wait(timeout_ms);
}

void ChildProcess::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // The wait may block because SIGKILL cannot be caught or ignored. It also removes the zombie.
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

int RunToEnd(const std::vector<std::string>& argv, const std::string& log_file, std::string& output,
             const ChildSetup& setup) {
  // The child opens its log for appending, so output from an earlier run would otherwise end up in
  // this result.
  std::remove(log_file.c_str());
  ChildProcess program(argv, log_file, setup);
  int status = program.Wait(60000);
  output = ReadFile(log_file);
  // Turns the raw status into the exit code: on Linux, exit code 1 arrives as 256 and becomes 1. A
  // timeout or death by signal gives -1.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForQueuedRequest(const std::string& pipe_path, std::int32_t handle) {
  platform::PipeChannel channel(pipe_path);
  TVellmarkSrvc_Proxy service(channel);
  return Eventually([&] {
    Binary request;
    try {
      channel.Open();
      // Asking does not use the request up: it is handed out until it is answered, so the signer
      // under test still gets it.
      return service.CheckSignCertReq(handle, request);
    } catch (const std::exception&) {
      return false;  // no such store yet
    }
  });
}

bool WaitForServer(const std::string& pipe_path, int timeout_ms) {
  return Eventually(
      [&] {
        // Each attempt uses a new channel, so nothing from a failed attempt carries over.
        platform::PipeChannel channel(pipe_path);
        channel.SetBusyTimeoutMs(1000);
        try {
          channel.Open();
          return true;
        } catch (const std::exception&) {
          return false;
        }
      },
      timeout_ms);
}

ChildProcess StartServer(const TestEnvironment& env, const std::vector<std::string>& extra_env,
                         const std::string& program) {
  ChildProcess server({program}, env.Root() + "server.log", extra_env, env.Root());
  // When this throws, the local ChildProcess is destroyed and stops the half-started server.
  if (!WaitForServer(env.PipePath())) throw std::runtime_error("server did not start");
  return server;
}

ChildProcess StartServer(const TestEnvironment& env, const ChildSetup& setup) {
  ChildSetup in_root = setup;
  if (in_root.cwd.empty()) in_root.cwd = env.Root();
  ChildProcess server({ServerProgram()}, env.Root() + "server.log", in_root);
  if (!WaitForServer(env.PipePath())) throw std::runtime_error("server did not start");
  return server;
}

RawConnection::RawConnection(const std::string& path, bool wait_greeting) {
  // Non-blocking, so a server whose backlog is full leaves this connection
  // unconnected instead of hanging the test.
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than the field is copied into a zeroed struct, so the path stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // A connection counts only when the server greets it with 'R'. With wait_greeting false the
  // greeting is left unread for the test to fetch.
  if (connected_ && wait_greeting) connected_ = ReadGreeting() == 'R';
}

RawConnection::~RawConnection() { ::close(fd_); }

char RawConnection::ReadGreeting(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  char greeting = 0;
  // Reads only after poll reports something, so the call cannot hang. A timeout, a closed
  // connection and an error all give 0.
  if (::poll(&p, 1, timeout_ms) == 1 && ::recv(fd_, &greeting, 1, 0) == 1) return greeting;
  return 0;
}

void RawConnection::SendRaw(const std::string& bytes) {
  // Adds no frame header, so a test can send broken or partial frames.
  platform::WriteExact(fd_, bytes.data(), bytes.size());
}

platform::Message RawConnection::Exchange(const std::string& payload) {
  platform::WriteFrame(fd_, payload);
  return Receive();
}

platform::Message RawConnection::Receive() {
  std::string payload;
  std::uint32_t declared = 0;
  // Accepts payloads up to 1 MiB (1u << 20 bytes). Any other outcome, including a connection
  // closed by the server, becomes an exception.
  if (platform::ReadFrame(fd_, 1u << 20, payload, declared) != platform::FrameStatus::Ok) {
    throw std::runtime_error("no response");
  }
  return platform::DecodeMessage(payload);
}

bool RawConnection::ClosedByServer(int timeout_ms) {
  auto closed = [&] {
    char sink[4096];
    // A result of 0 is the orderly end, and errors other than "nothing yet" or an interruption
    // also count as closed. Waiting data is read and dropped, so call this only when no answer is
    // still wanted.
    ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  };
  return closed() || (timeout_ms > 0 && Eventually(closed, timeout_ms));
}

std::string FrameHeader(std::uint32_t length) {
  std::string f(4, '\0');
  // Lowest byte first: 258 gives the bytes 2, 1, 0, 0. A test can thus announce a length without
  // sending that much.
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>(length >> (8 * i));
  return f;
}

std::string EncodedRequest(const std::string& operation, const std::string& service,
                           const std::vector<std::pair<std::string, std::string>>& binaries) {
  platform::Message m(platform::MessageKind::Request, "VellmarkSrv", service, operation);
  // Fields are written in the order given. The result is a bare payload, as Exchange takes it.
  for (const auto& [name, value] : binaries) m.WriteBinary(name, value);
  return platform::EncodeMessage(m);
}

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    // Skips the rest of the line so that the next word read is again a key. If the process is gone
    // or has no such line, the loop ends and the result is -1.
    in.ignore(4096, '\n');
  }
  return -1;
}

void StopServerFromLockFile(const TestEnvironment& env) {
  std::string lock = env.PipePath() + ".lock";
  if (!Exists(lock)) return;
  pid_t pid = static_cast<pid_t>(std::atol(ReadFile(lock).c_str()));
  // Text that is no number reads as 0, and kill with 0 would signal the test's whole process
  // group, with -1 nearly every process of the user.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Signal 0 only asks whether the process exists. There is no waitpid here, so this suits a
  // server that a client started; an unreaped child of the test would still count as present.
  if (!Eventually([&] { return ::kill(pid, 0) != 0; }, 15000)) ::kill(pid, SIGKILL);
}

ClientApi::ClientApi(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a first call, and RTLD_LOCAL keeps
  // the library's symbols from serving other libraries loaded later.
  handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  auto load = [&](auto& fn, const char* name) {
    // The cast takes its type from the member being filled, so a signature is declared only there;
    // dlsym itself checks just the name.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
    if (fn == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  };
  load(CreateClient, "CreateClient");
  load(FreeClient, "FreeClient");
  load(LogIn, "LogIn");
  load(LogOut, "LogOut");
  load(AddCert, "AddCert");
  load(RemoveCert, "RemoveCert");
  load(FindCert, "FindCert");
  load(ActivateQuery, "ActivateQuery");
  load(ListCACerts, "ListCACerts");
  load(SignCertReq, "SignCertReq");
  load(CheckSignCertReq, "CheckSignCertReq");
  load(SignedCertReq, "SignedCertReq");
  load(Accumulate, "Accumulate");
  load(GetSeed, "GetSeed");
}

ClientApi::~ClientApi() {
  // Left loaded: unloading a library while the process runs gains nothing
  // in a test and would hide use-after-unload behind luck.
}

std::string CtlFixture(const std::string& name) {
  return std::string(VELLMARK_CTL_FIXTURES) + "/" + name;
}

std::string CtlCertificate(int n) {
  return ReadFile(CtlFixture("leaf" + std::to_string(n) + ".der"));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that is missing or cannot be read gives an empty string and no error, so use Exists
  // where the difference matters.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
  // The temporary stream closes at the end of this statement, so the bytes are written before
  // chmod runs. Setting the mode afterwards makes it exact whatever the umask, also for a file
  // that existed.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

void CopyFile(const std::string& from, const std::string& to) {
  // Replaces an existing target and throws if the copy fails, unlike ReadFile and WriteFile, which
  // report nothing.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vellmark::test
