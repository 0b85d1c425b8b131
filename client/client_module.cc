#include "client/client_module.h"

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

TClientModule::~TClientModule() {
  if (FPendingRequest) halvex::WipeString(*FPendingRequest);
}

std::string TClientModule::ServerProgram() {
  std::string path = TCvVellmarkPaths::GetServerPath();
  if (!path.empty()) return path;
  std::string library = platform::ModuleFileName(reinterpret_cast<const void*>(&LibraryAnchor));
  // The Windows program was "VellmarkSrv.exe" beside "VellmarkCli.dll".
  std::string candidate = platform::FolderOf(library) + "VellmarkSrv";
  if (library.empty() || !platform::FileExists(candidate)) return {};
  TCvVellmarkPaths::SetServerPath(candidate);
  return candidate;
}

bool TClientModule::Connect() {
  try {
    ROChannel.Open();
    return true;
  } catch (const platform::EPipeBusy&) {
    // A server listens but has no free slot: starting another would not
    // help. The object stays unconnected and its calls fail.
    return true;
  } catch (const platform::EChannelError&) {
  }
  std::string program = ServerProgram();
  if (program.empty()) return false;
  platform::ShellOpen(program, {});
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    platform::SleepMs(kAttemptDelayMs);
    try {
      ROChannel.Open();
      break;
    } catch (const platform::EChannelError&) {
      ROChannel.Close();
    }
  }
  return true;
}

}  // namespace vellmark
