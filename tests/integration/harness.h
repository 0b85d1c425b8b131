// Test harness for tests that run the real programs: a private temporary
// home, runtime and configuration directory per test, the server started
// and stopped as a child process, and the client library loaded with
// dlopen the way an application loads it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/VellmarkCli.h"
#include "platform/message.h"
#include "tests/common/test_certificates.h"

namespace vellmark::test {

// The built programs (set by CMake).
std::string ServerProgram();
std::string ClientLibrary();
std::string DriverProgram();

// A temporary directory tree removed at the end, with HOME,
// XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_STATE_HOME pointing into it.
class TestEnvironment {
 public:
  TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;
  ~TestEnvironment();

  const std::string& Root() const { return root_; }  // ends with '/'
  std::string Runtime() const { return root_ + "run/"; }
  std::string Config() const { return root_ + "config/"; }
  std::string PipePath() const { return Runtime() + "VellmarkSrvNamedPipe"; }
  std::string RegistryFile() const { return Config() + "vellmark/registry"; }
  // The server's working directory (bare file names, "Yarrow.rnd").
  std::string ServerData() const { return root_ + "state/vellmark/"; }
  // A new empty folder under the root, ending with '/'.
  std::string MakeFolder(const std::string& name) const;

 private:
  std::string root_;
};

// How a child process starts, beyond its program and arguments.
struct ChildSetup {
  std::vector<std::string> env;      // entries replace inherited ones of the same name
  std::string cwd;                   // the working directory when not empty
  std::uint64_t max_open_files = 0;  // set with setrlimit in the child when not 0
  int stderr_fd = -1;                // stderr goes here instead of the log file when >= 0
  // A listening socket handed over as systemd does for a socket unit: as
  // descriptor 3, with LISTEN_FDS=1 and LISTEN_PID the child's own pid
  // (env entries of those names take their place).
  int listen_fd = -1;
};

// A child process; killed (SIGTERM, then SIGKILL) and reaped when the
// object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Output goes to log_file; a non-empty cwd is the working directory.
  ChildProcess(const std::vector<std::string>& argv, const std::string& log_file,
               const std::vector<std::string>& extra_env = {}, const std::string& cwd = "");
  ChildProcess(const std::vector<std::string>& argv, const std::string& log_file,
               const ChildSetup& setup);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t Pid() const { return pid_; }
  // Waits up to timeout_ms; the exit status (as from waitpid) or -1.
  int Wait(int timeout_ms);
  // SIGTERM and wait; the exit status or -1.
  int Terminate(int timeout_ms = 15000);
  void Signal(int signal_number);
  void Kill();

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end (60 s at most) with its output in log_file
// (emptied first); its exit code, or -1 when it was killed or did not end.
// output gets what it wrote.
int RunToEnd(const std::vector<std::string>& argv, const std::string& log_file, std::string& output,
             const ChildSetup& setup = {});

// True once a signing request waits at the store with that handle (polls
// up to 60 s).
bool WaitForQueuedRequest(const std::string& pipe_path, std::int32_t handle);

// True once a client can open the pipe (polls up to timeout_ms).
bool WaitForServer(const std::string& pipe_path, int timeout_ms = 60000);
// Starts VellmarkSrv (or another program) in the environment, started from
// its root (the server itself works in ServerData(), where bare names such
// as "VellmarkLock" land), and waits until
// it listens.
ChildProcess StartServer(const TestEnvironment& env, const std::vector<std::string>& extra_env = {},
                         const std::string& program = ServerProgram());
ChildProcess StartServer(const TestEnvironment& env, const ChildSetup& setup);
// Stops a server that was started by someone else (the library): the pid
// is read from the instance lock file. Waits until it is gone.
void StopServerFromLockFile(const TestEnvironment& env);

// The 14 exports of a loaded client library.
struct ClientApi {
  ClientApi() = default;
  explicit ClientApi(const std::string& path);
  ClientApi(const ClientApi&) = delete;
  ClientApi& operator=(const ClientApi&) = delete;
  ~ClientApi();

  void* handle = nullptr;
  decltype(&::CreateClient) CreateClient = nullptr;
  decltype(&::FreeClient) FreeClient = nullptr;
  decltype(&::LogIn) LogIn = nullptr;
  decltype(&::LogOut) LogOut = nullptr;
  decltype(&::AddCert) AddCert = nullptr;
  decltype(&::RemoveCert) RemoveCert = nullptr;
  decltype(&::FindCert) FindCert = nullptr;
  decltype(&::ActivateQuery) ActivateQuery = nullptr;
  decltype(&::ListCACerts) ListCACerts = nullptr;
  decltype(&::SignCertReq) SignCertReq = nullptr;
  decltype(&::CheckSignCertReq) CheckSignCertReq = nullptr;
  decltype(&::SignedCertReq) SignedCertReq = nullptr;
  decltype(&::Accumulate) Accumulate = nullptr;
  decltype(&::GetSeed) GetSeed = nullptr;
};

// A client object freed at the end.
class Client {
 public:
  explicit Client(const ClientApi& api) : api_(api), client_(api.CreateClient()) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (client_) api_.FreeClient(client_);
  }
  VellmarkClient get() const { return client_; }
  explicit operator bool() const { return client_ != nullptr; }

 private:
  const ClientApi& api_;
  VellmarkClient client_;
};

// A connection to the pipe that speaks frames directly, as a hostile or
// broken client would.
class RawConnection {
 public:
  // Connects (not when the server's backlog is full) and, unless
  // wait_greeting is false, reads the greeting.
  explicit RawConnection(const std::string& path, bool wait_greeting = true);
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection();

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  // The greeting byte ('R' a slot, 'B' busy), or 0 when none came in time.
  char ReadGreeting(int timeout_ms = 60000);
  void SendRaw(const std::string& bytes);
  platform::Message Exchange(const std::string& payload);
  platform::Message Receive();
  // True once the server has closed the connection (waits up to timeout_ms;
  // bytes that arrive meanwhile are dropped).
  bool ClosedByServer(int timeout_ms = 60000);

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A frame header announcing length bytes.
std::string FrameHeader(std::uint32_t length);
// An encoded request of the service "VellmarkSrvc" (or another service).
std::string EncodedRequest(const std::string& operation,
                           const std::string& service = "VellmarkSrvc",
                           const std::vector<std::pair<std::string, std::string>>& binaries = {});
// The server process's resident memory in KiB (-1 when unknown).
long ResidentKiB(pid_t pid);

// Real certificates, distinct by seed (tests/common/test_certificates.h).
using halvex::test::TestCertificate;

// A file of tests/fixtures/integration/vellmarkctl (made by its
// make_files.sh): the full path, and the DER of leaf certificate n (1-3),
// for what vellmarkctl reads as certificates.
std::string CtlFixture(const std::string& name);
std::string CtlCertificate(int n);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool Exists(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);

// Polls a condition every 20 ms until it holds or timeout_ms passes.
template <class F>
bool Eventually(F&& condition, int timeout_ms = 60000);

}  // namespace vellmark::test

#include "tests/integration/harness_inl.h"
