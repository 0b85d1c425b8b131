#include "tests/integration/harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/pipe_channel.h"

extern char** environ;

namespace vellmark::test {

std::string ServerProgram() { return VELLMARK_SRV_PATH; }
std::string ClientLibrary() { return VELLMARK_CLI_PATH; }
std::string DriverProgram() { return VELLMARK_DRIVER_PATH; }

TestEnvironment::TestEnvironment() {
  char pattern[] = "/tmp/vellmark-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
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
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TestEnvironment::MakeFolder(const std::string& name) const {
  std::string path = root_ + name + "/";
  std::filesystem::create_directories(path);
  return path;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_file,
                           const std::vector<std::string>& extra_env, const std::string& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // extra_env entries replace inherited ones of the same name.
  auto key = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& x : extra_env) replaced = replaced || key(x) == key(entry);
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Terminate(10000);
  Kill();
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = 0;
  bool done = Eventually(
      [&] {
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        return r == pid_;
      },
      timeout_ms);
  if (!done) return -1;
  pid_ = -1;
  return status;
}

int ChildProcess::Terminate(int timeout_ms) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return Wait(timeout_ms);
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool WaitForServer(const std::string& pipe_path, int timeout_ms) {
  return Eventually(
      [&] {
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
  if (!WaitForServer(env.PipePath())) throw std::runtime_error("server did not start");
  return server;
}

void StopServerFromLockFile(const TestEnvironment& env) {
  std::string lock = env.PipePath() + ".lock";
  if (!Exists(lock)) return;
  pid_t pid = static_cast<pid_t>(std::atol(ReadFile(lock).c_str()));
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!Eventually([&] { return ::kill(pid, 0) != 0; }, 15000)) ::kill(pid, SIGKILL);
}

ClientApi::ClientApi(const std::string& path) {
  handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  auto load = [&](auto& fn, const char* name) {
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

std::string FakeDer(std::uint32_t seed, std::size_t size) {
  std::string content;
  for (int i = 0; i < 4; ++i) content += static_cast<char>(seed >> (8 * i));
  std::uint32_t x = seed * 2654435761u + 1;
  while (content.size() + 4 < size) {
    x = x * 1103515245u + 12345u;
    content += static_cast<char>(x >> 24);
  }
  std::string der = "\x30";
  if (content.size() < 0x80) {
    der += static_cast<char>(content.size());
  } else if (content.size() < 0x100) {
    der += "\x81";
    der += static_cast<char>(content.size());
  } else {
    der += "\x82";
    der += static_cast<char>(content.size() >> 8);
    der += static_cast<char>(content.size() & 0xFF);
  }
  return der + content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vellmark::test
