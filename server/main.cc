// VellmarkSrv: the per-user certificate service. It serves the pipe
// "VellmarkSrvNamedPipe" (a socket in the user's runtime directory) until
// Ctrl-C, SIGTERM, or the tray's "Exit". One server per user: a second
// instance finds the name taken and exits quietly. Log lines go to stderr;
// start-up and shutdown lines also go to VellmarkSrv.log in the data
// folder. On a desktop the server shows a tray icon whose menu lists the
// registered stores and offers "Exit". (The Windows program was
// "VellmarkSrv.exe".)
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "build_version.h"
#include "common/vellmark_paths.h"
#include "contract/contract_names.h"
#include "platform/file_lock.h"
#include "platform/main_loop.h"
#include "platform/pipe_channel.h"
#include "platform/pipe_server.h"
#include "platform/process.h"
#include "platform/remote_exception.h"
#include "platform/socket_activation.h"
#include "platform/user_dirs.h"
#include "server/generator_module.h"
#include "server/server_form.h"
#include "server/server_host.h"
#include "server/server_log.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace {

// How long a new server waits for the instance lock of one that no longer
// answers on the pipe (it is stopping).
constexpr std::uint64_t kLockWaitMs = 15000;

constexpr char kUsage[] =
    "usage: VellmarkSrv\n"
    "       VellmarkSrv --version\n\n"
    "Runs the Vellmark certificate service for the current user in the\n"
    "foreground until Ctrl-C, SIGTERM or \"Exit\" in its tray menu.\n"
    "Applications reach it through libVellmarkCli.so (which also starts it\n"
    "when it is not running).\n\n"
    "Started by systemd for the socket unit vellmark.socket, it serves the\n"
    "socket systemd hands over (LISTEN_PID, LISTEN_FDS) and leaves it to\n"
    "systemd when it stops; started otherwise while systemd holds the pipe,\n"
    "it leaves the serving to the server systemd starts and exits.\n\n"
    "environment: XDG_RUNTIME_DIR (where the socket lives), XDG_CONFIG_HOME\n"
    "(the registry file), XDG_STATE_HOME (the working directory is\n"
    "$XDG_STATE_HOME/vellmark, default ~/.local/state/vellmark, with the seed\n"
    "file Yarrow.rnd and the log VellmarkSrv.log), VELLMARK_MAX_CONNECTIONS,\n"
    "VELLMARK_MAX_FRAME_BYTES, VELLMARK_MAX_PENDING_BYTES, VELLMARK_IDLE_TIMEOUT_MS,\n"
    "VELLMARK_FRAME_TIMEOUT_MS, VELLMARK_WRITE_TIMEOUT_MS, VELLMARK_TRAY (0: no\n"
    "tray icon), DBUS_SESSION_BUS_ADDRESS (the desktop's session bus, where the\n"
    "tray icon is shown)\n";

vellmark::ServerLog server_log;

void Log(const std::string& line) { server_log.Line(line); }

// Whether a server answers on the pipe (a busy one does too).
bool ServerAnswers(const std::string& pipe) {
  vellmark::platform::PipeChannel probe(pipe);
  probe.SetBusyTimeoutMs(1000);
  try {
    probe.Open();
    return true;
  } catch (const vellmark::platform::EPipeBusy&) {
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The instance lock, or null when another server serves the pipe. A lock
// whose holder no longer answers belongs to a server that is stopping:
// it is waited for, so a server is never kept out by one that has gone.
// A server systemd handed the pipe to does not ask the pipe (that would
// only reach its own socket): it waits for the lock alone.
std::unique_ptr<vellmark::platform::FileLock> TakeInstanceLock(const std::string& pipe,
                                                               bool handed_over) {
  using vellmark::platform::FileLock;
  const std::string path = vellmark::contract::PipeLockPath();
  const std::uint64_t deadline = vellmark::platform::TickCount() + kLockWaitMs;
  for (;;) {
    auto lock = std::make_unique<FileLock>(path, FileLock::Wait::TryOnce);
    if (lock->Locked()) return lock;
    if (!handed_over && ServerAnswers(pipe)) return nullptr;
    if (vellmark::platform::TickCount() > deadline) {
      throw halvex::Exception(
          "the instance lock " + path +
          (handed_over ? " is held by another server; the socket systemd handed over is left"
                       : " is held by a process that does not answer on " + pipe));
    }
    vellmark::platform::SleepMs(100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("VellmarkSrv %s\n", VELLMARK_BUILD_VERSION);
      return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "VellmarkSrv: unexpected argument '%s' (see VellmarkSrv --help)\n",
                 argv[1]);
    return 2;
  }
  // Whoever reads our stderr may go away; that must not end the server.
  vellmark::platform::IgnoreBrokenPipes();
  vellmark::platform::MainLoop loop;
  loop.HandleQuitSignals();  // before any other thread starts
  try {
    // One well-defined working directory, whoever started the server: bare
    // file names (the seed file "Yarrow.rnd", the lock of a store without a
    // folder) land in the user's state directory, and so does the log.
    std::string data_directory = vellmark::platform::StateDirectory() + "vellmark/";
    vellmark::platform::MakeDirectories(data_directory, 0700);
    server_log.SetFile(data_directory + vellmark::ServerLog::kFileName);
    vellmark::platform::SetWorkingDirectory(data_directory);
    if (std::string problem = vellmark::platform::RuntimeDirectoryProblem(); !problem.empty()) {
      server_log.Record(problem);
    }
    vellmark::platform::RaiseDescriptorLimit();
    std::string pipe = vellmark::contract::PipePath();
    // Started by systemd for vellmark.socket: the pipe comes with us.
    int handed = vellmark::platform::TakeHandedListeningSocket(pipe);
    auto guard = TakeInstanceLock(pipe, handed >= 0);
    if (!guard) {
      server_log.Record("another server already serves " + pipe + "; exiting");
      return 0;
    }
    guard->WriteContent(std::to_string(vellmark::platform::CurrentProcessId()) + "\n");
    vellmark::TCvVellmarkPaths::SetErrorSink(Log);
    // Module start-up, in dependency order: the ASN.1 engine and its object
    // identifier registry, then the embedded module texts (PKIX-Cert,
    // PKIX-CRL, CMS, CertStore) and the node value conversions. A text
    // that fails to compile stops the program with the compiler's message.
    // Module shutdown runs in reverse when main returns.
    halvex::InitASN1Modules();
    halvex::InstallValueConversions();
    struct ASN1Shutdown {
      ~ASN1Shutdown() { halvex::DoneASN1(); }
    } asn1_shutdown;
    vellmark::GeneratorModule generator(loop);
    vellmark::ServerHost host(pipe, Log);
    host.Start(handed);
    server_log.Record("listening on " + pipe + (handed >= 0 ? " (handed over by systemd)" : "") +
                      " (process " + std::to_string(vellmark::platform::CurrentProcessId()) +
                      "); Ctrl-C stops");
    int signal_number = 0;
    {
      vellmark::TServerForm form(host.Stores(), loop, Log);
      form.FormCreate();
      signal_number = loop.Run();
    }  // the tray icon goes before the pipe server stops
    Log(signal_number ? "signal " + std::to_string(signal_number) + ", stopping" : "stopping");
    host.Stop();
    server_log.Record("stopped");
    return 0;
  } catch (const vellmark::platform::EPipeServedElsewhere& e) {
    // systemd holds the pipe: the server it starts serves, not this one.
    server_log.Record(std::string(e.what()) + "; exiting");
    return 0;
  } catch (const std::exception& e) {
    server_log.Record(std::string("cannot start: ") + e.what());
    return 1;
  }
}
