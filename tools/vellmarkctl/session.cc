/*
 * Holds a command's connection to the service and turns bare failure values into a reason. A
 * Session first probes the pipe, then logs in through the library's client or over a channel of
 * its own, and End undoes whichever was made. After a failure the session is ended before the pipe
 * is probed again, so the answer tells a busy or missing server from a verdict. Signals are only
 * noted in a shared flag for the callers to check.
 */
#include "tools/vellmarkctl/session.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>

#include "common/login_lock.h"
#include "common/vellmark_paths.h"
#include "contract/contract_names.h"
#include "contract/proxies.h"
#include "platform/pipe_channel.h"
#include "platform/process.h"
#include "platform/remote_exception.h"
#include "platform/text.h"
#include "platform/user_dirs.h"

namespace vellmark::ctl {

namespace {

// The type a signal handler may write to. 0 means no signal, as no signal has that number.
volatile sig_atomic_t stop_signal = 0;

void NoteSignal(int signal_number) { stop_signal = signal_number; }

// While logged in, these signals stop the command at its next step
// instead of ending the process with the login still held.
void CatchStopSignals() {
  // Zeroed flags leave SA_RESTART off, so a blocking system call is interrupted by the signal
  // instead of resumed.
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

enum class Reach { Answers, Busy, Nobody };

// Opens a connection only to learn the server's state. Busy has an exception of its own; every
// other failure to open counts as Nobody.
Reach Probe(std::uint32_t busy_timeout_ms) {
  platform::PipeChannel probe(contract::PipePath());
  probe.SetBusyTimeoutMs(busy_timeout_ms);
  try {
    probe.Open();
    return Reach::Answers;
  } catch (const platform::EPipeBusy&) {
    return Reach::Busy;
  } catch (const std::exception&) {
    return Reach::Nobody;
  }
}

std::uint32_t BusyTimeoutMs() {
  auto ms = platform::EnvironmentNumber("VELLMARK_BUSY_TIMEOUT_MS");
  // An unset or too large value falls back to the default.
  return ms && *ms <= 0x7FFFFFFF ? static_cast<std::uint32_t>(*ms)
                                 : platform::kDefaultBusyTimeoutMs;
}

ServiceUnavailable Busy() {
  return ServiceUnavailable(
      "Named Pipe Server is Busy: every connection of the server is taken; try again later",
      kExitBusy);
}

ServiceUnavailable NoServer() {
  std::string log;
  try {
    // Finding the state folder may itself raise; the catch keeps that error from replacing the
    // message about the server.
    log = platform::StateDirectory() + "vellmark/VellmarkSrv.log";
  } catch (const std::exception&) {
    log = "VellmarkSrv.log in the server's state folder";
  }
  return ServiceUnavailable("no server answers on " + contract::PipePath() +
                                "; why a server failed to start is in " + log,
                            kExitNoServer);
}

// Why a store refused a login whose lock file exists.
std::string HeldBy(const std::u16string& folder) {
  // Three cases follow: a lock with no owner on record, an owner whose server process has gone,
  // and one whose server still runs.
  std::string lock = TCvVellmarkPaths::LockFileName(folder);
  auto owner = LoginLock::Owner(folder);
  if (!owner) {
    return "its lock file " + lock +
           " was not made by a server (the manager program or someone else holds the store); "
           "if nobody uses the store, delete that file";
  }
  std::string who = "logged in by process " + std::to_string(owner->client_pid) +
                    " through the server (process " + std::to_string(owner->server.pid) + ")";
  if (!platform::IsRunning(owner->server)) {
    return who + ", which has gone; its lock file " + lock + " goes at the next login";
  }
  return who + "; the login ends when that client logs out or goes (lock file " + lock + ")";
}

}  // namespace

std::string AbsoluteFolder(const std::string& folder) {
  std::string absolute = std::filesystem::absolute(folder).string();
  // The ending '/' is added once: "ca" and "ca/" taken from /srv both become "/srv/ca/".
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute;
}

Session::Session() {
  // The library cannot tell a busy server from a failed call; ask first.
  if (Probe(BusyTimeoutMs()) == Reach::Busy) throw Busy();
  // Nobody answering the probe is no error yet; a null client is what decides that there is no
  // server.
  client_ = CreateClient();
  if (client_ == nullptr) {
    throw ServiceUnavailable("no server answers and VellmarkSrv was not found", kExitNoServer);
  }
}

Session::~Session() { End(); }

// Each part is cleared once released, so ExplainFailure can end the session and the destructor
// then finds nothing to do. LogOut needs the client and must come before FreeClient.
void Session::End() {
  if (direct_ != nullptr) {
    try {
      if (direct_handle_ >= 0) TVellmarkSrvc_Proxy(*direct_).CloseStore(direct_handle_);
    } catch (const std::exception&) {
      // The login ends with the connection anyway.
    }
    direct_.reset();
    direct_handle_ = -1;
  }
  if (client_ == nullptr) return;
  if (logged_in_) ::LogOut(client_);
  logged_in_ = false;
  FreeClient(client_);
  client_ = nullptr;
}

int Session::Interrupted() { return stop_signal; }

void Session::ExplainFailure() {
  End();  // our own connection must not make the server look busy
  switch (Probe(1000)) {
    case Reach::Busy: throw Busy();
    case Reach::Nobody: throw NoServer();
    case Reach::Answers: return;
  }
}

bool Session::LogIn(const std::string& store, const std::string& folder) {
  std::u16string wide_folder = platform::Utf8ToUtf16(folder);
  CatchStopSignals();  // before the login, so no signal finds it held
  // The flag is what makes End log out, so it is set only for a result of 1.
  logged_in_ = ::LogIn(client_, platform::Utf8ToUtf16(store).c_str(), wide_folder.c_str()) == 1;
  if (logged_in_) return true;
  ExplainRefusal(store, folder);
  return false;
}

bool Session::LogInDirect(const std::string& store, const std::string& folder) {
  CatchStopSignals();
  try {
    direct_ = std::make_unique<platform::PipeChannel>(contract::PipePath());
    direct_->SetBusyTimeoutMs(BusyTimeoutMs());
    direct_->Open();
    direct_handle_ = TVellmarkSrvc_Proxy(*direct_).SetStore(platform::Utf8ToUtf16(store),
                                                            platform::Utf8ToUtf16(folder));
  } catch (const platform::EPipeBusy&) {
    throw Busy();
  } catch (const std::exception&) {
    // A failed call is treated like a refusal, and ExplainRefusal then finds out whether the
    // server was the reason.
    direct_handle_ = -1;
  }
  // Handle 0 is a valid login; only negative values mean none.
  if (direct_handle_ >= 0) return true;
  direct_.reset();
  ExplainRefusal(store, folder);
  return false;
}

int Session::AddCertDirect(const std::string& der) {
  if (direct_ == nullptr || direct_handle_ < 0) return -1;
  try {
    return TVellmarkSrvc_Proxy(*direct_).AddCert(direct_handle_, der);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellmarkctl: AddCert failed: %s\n", e.what());
    return -1;
  }
}

void Session::ExplainRefusal(const std::string& store, const std::string& folder) {
  std::u16string wide_folder = platform::Utf8ToUtf16(folder);
  std::string why;
  // An existing lock file explains the refusal by itself, so the server is probed only without
  // one. If that probe raises, the message at the end is not printed.
  if (TCvVellmarkPaths::LockExists(wide_folder)) {
    why = "it is in use: " + HeldBy(wide_folder);
  } else {
    ExplainFailure();
    why = std::filesystem::is_directory(folder) ? "the server cannot open it (see its log)"
                                                : "the folder does not exist";
  }
  std::fprintf(stderr, "vellmarkctl: cannot log in to store \"%s\" in %s: %s\n", store.c_str(),
               folder.c_str(), why.c_str());
}

}  // namespace vellmark::ctl
