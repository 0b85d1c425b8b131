/*
 * Works out the user's runtime, configuration and state directories and creates directory paths.
 * An absolute XDG variable wins; otherwise each function has its own fallback. The three directory
 * results end in a slash, so callers can append a file name directly, and failures throw
 * EUserDirectory.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vellmark::platform {

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the password database.
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  throw EUserDirectory("Cannot find the home directory: HOME is not set");
}

}  // namespace

void MakeDirectories(const std::string& path, unsigned mode) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" creates "/a", then "/a/b" once find
    // returns npos.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      throw EUserDirectory("Cannot create directory \"" + partial + "\": " + std::strerror(errno));
    }
  }
}

std::string RuntimeDirectory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg == '/') return WithSlash(xdg);
  // No session runtime directory: a private one of our own under /tmp.
  std::string dir = "/tmp/vellmark-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw EUserDirectory("Cannot create directory \"" + dir + "\": " + std::strerror(errno));
  }
  struct stat st {};
  // mkdir may have found an existing entry, so it is examined; lstat does not follow a symbolic
  // link, which therefore fails the directory test.
  if (::lstat(dir.c_str(), &st) != 0) {
    throw EUserDirectory("Cannot examine \"" + dir + "\": " + std::strerror(errno));
  }
  // Any group or other permission bit is refused: 0750 & 077 leaves 050.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    throw EUserDirectory("\"" + dir +
                         "\" is not a private directory of this user (expected mode 0700)");
  }
  return WithSlash(dir);
}

std::string ConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return WithSlash(xdg);
  return WithSlash(HomeDirectory()) + ".config/";
}

std::string StateDirectory() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && *xdg == '/') return WithSlash(xdg);
  return WithSlash(HomeDirectory()) + ".local/state/";
}

}  // namespace vellmark::platform
