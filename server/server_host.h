// The server program's body, in start-up order: the store registry loads
// the registered stores, the class factories of the two services are
// registered, the seed module (TdmYarrow, over the global generator that
// must exist already) is made, and the pipe server listens.
// Stop() runs the reverse: the pipe server stops (every connection thread
// has ended when it returns, waiting signing requests included), the
// factories go, then the seed module and the stores are released, so no
// call can reach released state.
//
// Settings from the environment (platform/pipe_server.h says what each
// bounds): VELLMARK_MAX_CONNECTIONS (default 64), VELLMARK_MAX_FRAME_BYTES
// (default 64 MiB), VELLMARK_MAX_PENDING_BYTES (default 256 MiB),
// VELLMARK_IDLE_TIMEOUT_MS (default 300000; a connection that has not sent
// its first request gives up its slot after 1000 ms, or this when shorter,
// while others wait for one),
// VELLMARK_FRAME_TIMEOUT_MS (default 10000), VELLMARK_WRITE_TIMEOUT_MS
// (default 10000).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "contract/class_factories.h"
#include "platform/pipe_server.h"
#include "server/seed_source.h"
#include "server/store_registry.h"

namespace vellmark {

class ServerHost {
 public:
  using Log = std::function<void(const std::string& line)>;

  ServerHost(std::string pipe_path, Log log);
  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;
  ~ServerHost();

  // Serves the pipe on a socket of its own, or on listening_socket when
  // systemd handed one over (platform/socket_activation.h).
  void Start(int listening_socket = -1);
  void Stop();
  StoreRegistry& Stores() { return *stores_; }
  const std::string& PipePath() const { return pipe_path_; }

  static platform::PipeServerSettings SettingsFromEnvironment();

 private:
  std::string pipe_path_;
  Log log_;
  std::unique_ptr<StoreRegistry> stores_;
  std::unique_ptr<SeedSource> seeds_;
  ClassFactories factories_;
  std::unique_ptr<platform::PipeServer> server_;
};

}  // namespace vellmark
