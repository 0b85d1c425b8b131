// A VellmarkSrv in a private temporary environment (its own runtime,
// configuration and state folders) with one connected client, for the
// benchmarks that measure calls through the client library. The server is
// stopped and the folders removed when the object goes. VELLMARK_SRV_PATH
// names the server program (set by the benchmark's CMakeLists).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "client/VellmarkCli.h"

extern char** environ;

namespace vellmark::bench {

class BenchServer {
 public:
  BenchServer() {
    char pattern[] = "/tmp/vellmark-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::mkdir((root_ + "/run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);  // its own Yarrow.rnd
    std::string program = VELLMARK_SRV_PATH;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && !std::filesystem::exists(root_ + "/run/VellmarkSrvNamedPipe"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    client_ = CreateClient();
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;
  ~BenchServer() {
    FreeClient(client_);
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    std::filesystem::remove_all(root_);
  }
  VellmarkClient Client() const { return client_; }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  pid_t pid_ = -1;
  VellmarkClient client_ = nullptr;
};

}  // namespace vellmark::bench
