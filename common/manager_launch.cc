/*
 * Finds the manager program's path and starts it for one store; LaunchManager only reduces the
 * result to whether a process was obtained.
 */
#include "common/manager_launch.h"

#include "common/vellmark_paths.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace vellmark {

std::optional<platform::ProcessIdentity> StartManager(const std::u16string& store_folder,
                                                      const std::string& server_folder) {
  std::string path = TCvVellmarkPaths::GetManagerPath();
  if (path.empty()) {
    path = server_folder + platform::ProgramFileName("Vellmark");
    if (!platform::FileExists(path)) return std::nullopt;
    // Reached only for a file that exists, because a path once recorded is not replaced by later
    // calls.
    TCvVellmarkPaths::SetManagerPath(path);
  }
  return platform::ShellStart(path, {platform::Utf16ToUtf8(store_folder) + "User.pkr", "Uiulg"});
}

bool LaunchManager(const std::u16string& store_folder, const std::string& server_folder) {
  return StartManager(store_folder, server_folder).has_value();
}

}  // namespace vellmark
