#include "client/client_module.h"

#include <filesystem>

#include "common/vellmark_paths.h"
#include "platform/process.h"
#include "platform/remote_exception.h"
#include "platform/shell.h"
#include "toolkit/util/wipe.h"

namespace vellmark {

namespace {

constexpr int kStartAttempts = 10;
constexpr std::uint32_t kAttemptDelayMs = 1000;

// Any address inside this library finds its file.
void LibraryAnchor() {}

}  // namespace

TClientModule::TClientModule(std::string pipe_path) : ROChannel(std::move(pipe_path)) {
  if (auto ms = platform::EnvironmentNumber("VELLMARK_BUSY_TIMEOUT_MS"); ms && *ms <= 0x7FFFFFFF) {
    ROChannel.SetBusyTimeoutMs(static_cast<std::uint32_t>(*ms));
  }
}

TClientModule::~TClientModule() {
  if (FPendingRequest) halvex::WipeString(*FPendingRequest);
}

std::string TClientModule::ServerProgram() {
  std::string recorded = TCvVellmarkPaths::GetServerPath();
  if (!recorded.empty() && platform::FileExists(recorded)) return recorded;
  std::string library = platform::ModuleFileName(reinterpret_cast<const void*>(&LibraryAnchor));
  if (library.empty()) return recorded;
  // The Windows program was "VellmarkSrv.exe" beside "VellmarkCli.dll". An
  // installed library finds it in the program folder of its installation
  // (<prefix>/lib -> <prefix>/bin), wherever the installation was put.
  std::string folder = platform::FolderOf(library);
  const std::string candidates[] = {
      folder + "VellmarkSrv",
      std::filesystem::path(folder + VELLMARK_LIBDIR_TO_BINDIR + "/VellmarkSrv")
          .lexically_normal()
          .string()};
  for (const std::string& candidate : candidates) {
    if (platform::FileExists(candidate)) {
      TCvVellmarkPaths::SetServerPath(candidate);
      return candidate;
    }
  }
  // A recorded program that is gone is still the one to try.
  return recorded;
}

void TClientModule::OpenChannel() {
  ROChannel.Open();
  if (FServer && ROChannel.Server() != FServer) FStoreHandle = -1;
  FServer = ROChannel.Server();
  FReconnect = true;
}

void TClientModule::EnsureConnected() {
  // A closed channel is opened again unless the server never answered.
  if (!ROChannel.Active() && FReconnect) OpenChannel();
}

bool TClientModule::Connect() {
  try {
    OpenChannel();
    return true;
  } catch (const platform::EPipeBusy&) {
    // A server listens but has no free slot: starting another would not
    // help. The object connects on its first call.
    FReconnect = true;
    return true;
  } catch (const platform::EChannelError&) {
  }
  std::string program = ServerProgram();
  if (program.empty()) return false;
  auto started = platform::ShellStart(program, {});
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    platform::SleepMs(kAttemptDelayMs);
    // A started server that has ended failed to start, or found another
    // one serving: this attempt is the last (its log says which).
    bool ended = started && !platform::IsRunning(*started);
    try {
      OpenChannel();
      break;
    } catch (const platform::EPipeBusy&) {
      FReconnect = true;  // it answers, only busy
      break;
    } catch (const platform::EChannelError&) {
      ROChannel.Close();
    }
    if (ended) break;
  }
  return true;
}

}  // namespace vellmark
