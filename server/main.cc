// VellmarkSrv: the per-user certificate service. It serves the pipe
// "VellmarkSrvNamedPipe" (a socket in the user's runtime directory) until
// Ctrl-C, SIGTERM, or the tray's "Exit". One server per user: a second
// instance finds the name taken and exits quietly. Log lines go to stderr.
// On a desktop the server shows a tray icon whose menu lists the
// registered stores and offers "Exit". (The Windows program was
// "VellmarkSrv.exe".)
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "build_version.h"
#include "common/vellmark_paths.h"
#include "contract/contract_names.h"
#include "platform/file_lock.h"
#include "platform/main_loop.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "server/generator_module.h"
#include "server/server_form.h"
#include "server/server_host.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace {

std::mutex log_mutex;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(log_mutex);
  std::fprintf(stderr, "VellmarkSrv: %s\n", line.c_str());
  std::fflush(stderr);
}

constexpr char kUsage[] =
    "usage: VellmarkSrv\n"
    "       VellmarkSrv --version\n\n"
    "Runs the Vellmark certificate service for the current user in the\n"
    "foreground until Ctrl-C, SIGTERM or \"Exit\" in its tray menu.\n"
    "Applications reach it through libVellmarkCli.so (which also starts it\n"
    "when it is not running).\n\n"
    "environment: XDG_RUNTIME_DIR (where the socket lives), XDG_CONFIG_HOME\n"
    "(the registry file), XDG_STATE_HOME (the working directory is\n"
    "$XDG_STATE_HOME/vellmark, default ~/.local/state/vellmark, with the seed\n"
    "file Yarrow.rnd), VELLMARK_MAX_CONNECTIONS, VELLMARK_MAX_FRAME_BYTES,\n"
    "VELLMARK_TRAY (0: no tray icon), DBUS_SESSION_BUS_ADDRESS (the desktop's\n"
    "session bus, where the tray icon is shown)\n";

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
  vellmark::platform::MainLoop loop;
  loop.HandleQuitSignals();  // before any other thread starts
  try {
    std::string pipe = vellmark::contract::PipePath();
    vellmark::platform::FileLock guard(vellmark::contract::PipeLockPath(),
                                       vellmark::platform::FileLock::Wait::TryOnce);
    if (!guard.Locked()) {
      Log("another server already serves " + pipe + "; exiting");
      return 0;
    }
    guard.WriteContent(std::to_string(vellmark::platform::CurrentProcessId()) + "\n");
    vellmark::TCvVellmarkPaths::SetErrorSink(Log);
    // One well-defined working directory, whoever started the server: bare
    // file names (the seed file "Yarrow.rnd", the lock of a store without a
    // folder) land in the user's state directory.
    std::string data_directory = vellmark::platform::StateDirectory() + "vellmark/";
    vellmark::platform::MakeDirectories(data_directory, 0700);
    vellmark::platform::SetWorkingDirectory(data_directory);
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
    host.Start();
    Log("listening on " + pipe + " (process " +
        std::to_string(vellmark::platform::CurrentProcessId()) + "); Ctrl-C stops");
    int signal_number = 0;
    {
      vellmark::TServerForm form(host.Stores(), loop, Log);
      form.FormCreate();
      signal_number = loop.Run();
    }  // the tray icon goes before the pipe server stops
    Log(signal_number ? "signal " + std::to_string(signal_number) + ", stopping" : "stopping");
    host.Stop();
    Log("stopped");
    return 0;
  } catch (const std::exception& e) {
    Log(std::string("cannot start: ") + e.what());
    return 1;
  }
}
