#include "common/manager_launch.h"

#include "common/vellmark_paths.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace vellmark {

bool LaunchManager(const std::u16string& store_folder, const std::string& server_folder) {
  std::string path = TCvVellmarkPaths::GetManagerPath();
  if (path.empty()) {
    path = server_folder + "Vellmark";
    if (!platform::FileExists(path)) return false;
    TCvVellmarkPaths::SetManagerPath(path);
  }
  return platform::ShellOpen(path, {platform::Utf16ToUtf8(store_folder) + "User.pkr", "Uiulg"});
}

}  // namespace vellmark
