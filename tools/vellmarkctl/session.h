// One client object for a vellmarkctl command, and what the library's
// failure values cannot say: whether the server was busy, missing, or
// refused a login because someone holds the store (and who).
//
// A logged-in session logs out when it ends, also when the command is
// stopped by SIGINT, SIGTERM or SIGHUP: the handlers only note the signal
// (Interrupted()); the commands look at it between calls and return, and
// main raises the signal again once the session has gone.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "client/VellmarkCli.h"
#include "platform/pipe_channel.h"

namespace vellmark::ctl {

// The service cannot be used; exit_code is what vellmarkctl exits with.
class ServiceUnavailable : public std::runtime_error {
 public:
  ServiceUnavailable(const std::string& what, int exit_code)
      : std::runtime_error(what), exit_code_(exit_code) {}
  int ExitCode() const { return exit_code_; }

 private:
  int exit_code_;
};

constexpr int kExitBusy = 3;
constexpr int kExitNoServer = 2;

class Session {
 public:
  // Raises ServiceUnavailable when the server is busy, or when none
  // answers and none can be started.
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  VellmarkClient get() const { return client_; }
  // Logs in to a store (folder made absolute, with a trailing '/'); false,
  // with a message on stderr, when the store refuses; raises
  // ServiceUnavailable when the server is the reason.
  bool LogIn(const std::string& store, const std::string& folder);
  // A login as LogIn's, held by a connection of the session's own instead
  // of the library's: the commands that need what the library's exports
  // do not give back (AddCert's verdict) call the service on it.
  bool LogInDirect(const std::string& store, const std::string& folder);
  // AddCert on the direct login: the store's verdict (a TCertStatusCode,
  // 0 accepted), or -1 when the call failed (the reason on stderr).
  int AddCertDirect(const std::string& der);

  // After a call gave its failure value, as the command's last call: ends
  // the session (logging out), then raises ServiceUnavailable when the
  // server is busy or gone, else returns (the failure was a verdict).
  void ExplainFailure();

  // The signal that asked a logged-in command to stop, or 0.
  static int Interrupted();

 private:
  void End();
  // Says on stderr why the login to store was refused.
  void ExplainRefusal(const std::string& store, const std::string& folder);

  VellmarkClient client_;
  bool logged_in_ = false;
  std::unique_ptr<platform::PipeChannel> direct_;
  std::int32_t direct_handle_ = -1;
};

// The folder as the server must get it: absolute, ending with '/'.
std::string AbsoluteFolder(const std::string& folder);

}  // namespace vellmark::ctl
