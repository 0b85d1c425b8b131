#include "platform/user_dirs.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/win32/win32_support.h"

namespace vellmark::platform {

using win32::ErrorText;
using win32::ForwardSlashes;
using win32::Narrow;
using win32::Wide;

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A known folder of this user ("C:/Users/ann/AppData/Local/").
std::string KnownFolder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR path = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  if (FAILED(result) || path == nullptr) {
    if (path != nullptr) ::CoTaskMemFree(path);
    throw EUserDirectory(std::string("Cannot find the folder ") + what + ": " +
                         ErrorText(static_cast<DWORD>(result)));
  }
  std::string folder = ForwardSlashes(Narrow(path));
  ::CoTaskMemFree(path);
  return WithSlash(folder);
}

}  // namespace

void MakeDirectories(const std::string& path, unsigned /*mode*/) {
  // A folder of the user's profile is the user's alone by inheritance;
  // the mode has no Windows meaning.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find_first_of("/\\", pos + 1);
    const std::string partial = path.substr(0, pos);
    if (partial.empty() || partial.back() == ':') continue;
    if (!::CreateDirectoryW(Wide(partial).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      throw EUserDirectory("Cannot create directory \"" + partial +
                           "\": " + win32::LastErrorText());
    }
  }
}

// The pipe is no file on Windows; what the runtime folder holds beside it
// (the instance lock) lives in the user's local application data.
std::string RuntimeDirectory() {
  std::string dir = KnownFolder(FOLDERID_LocalAppData, "LocalAppData") + "Vellmark/";
  MakeDirectories(dir, 0700);
  return dir;
}

std::string RuntimeDirectoryProblem() { return {}; }

std::string ConfigDirectory() { return KnownFolder(FOLDERID_RoamingAppData, "RoamingAppData"); }

std::string StateDirectory() { return KnownFolder(FOLDERID_LocalAppData, "LocalAppData"); }

}  // namespace vellmark::platform
