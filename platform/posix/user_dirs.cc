/*
 * Finds the user's directories for runtime, configuration and state files, and creates missing
 * directories on request. An absolute path in the matching XDG variable comes first, then a
 * default under the home directory or, for runtime files, under /tmp. The returned directories end
 * in a slash, so callers can append a name. RuntimeDirectory and RuntimeDirectoryProblem judge
 * XDG_RUNTIME_DIR by the same test, so the message fits the choice made.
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
  if (home != nullptr && *home != '\0') return home;
  // The user database is asked when HOME is unset or empty.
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
    // Searching from pos + 1 passes over a leading slash. "/a/b" gives "/a" and then "/a/b"; an
    // empty path creates nothing.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // Directories that already exist are accepted and keep their mode.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      throw EUserDirectory("Cannot create directory \"" + partial + "\": " + std::strerror(errno));
    }
  }
}

namespace {

// Empty when the session's runtime directory may hold the socket. One that
// does not exist is taken as given: the server then says it cannot listen.
std::string XdgRuntimeProblem(const char* xdg) {
  struct stat st {};
  if (::stat(xdg, &st) != 0) {
    if (errno == ENOENT) return {};
    return std::string("XDG_RUNTIME_DIR \"") + xdg + "\" cannot be used: " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return std::string("XDG_RUNTIME_DIR \"") + xdg + "\" is no directory";
  if (st.st_uid != ::getuid()) {
    return std::string("XDG_RUNTIME_DIR \"") + xdg + "\" belongs to another user";
  }
  // 022 are the write bits of group and others: 0755 passes, 0770 does not.
  if ((st.st_mode & 022) != 0) {
    return std::string("XDG_RUNTIME_DIR \"") + xdg + "\" may be written by other users";
  }
  return {};
}

const char* UsableXdgRuntime() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg == nullptr || *xdg != '/') return nullptr;
  return XdgRuntimeProblem(xdg).empty() ? xdg : nullptr;
}

std::string FallbackRuntimeDirectory() { return "/tmp/vellmark-" + std::to_string(::getuid()); }

}  // namespace

std::string RuntimeDirectory() {
  if (const char* xdg = UsableXdgRuntime()) return WithSlash(xdg);
  // No usable session runtime directory: a private one of our own.
  std::string dir = FallbackRuntimeDirectory();
  // /tmp is shared, so the name may already be taken by someone else. EEXIST is let through here
  // and the checks below decide.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw EUserDirectory("Cannot create directory \"" + dir + "\": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat, not stat: a symbolic link must be seen as a link and refused, not judged by its target.
  if (::lstat(dir.c_str(), &st) != 0) {
    throw EUserDirectory("Cannot examine \"" + dir + "\": " + std::strerror(errno));
  }
  // Stricter than for the session's directory: any right for group or others is refused, so 0750
  // fails.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    throw EUserDirectory("\"" + dir +
                         "\" is not a private directory of this user (expected mode 0700)");
  }
  return WithSlash(dir);
}

std::string RuntimeDirectoryProblem() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // An unset or empty variable also leads to the fallback, but is not reported as a problem.
  if (xdg == nullptr || *xdg == '\0') return {};
  if (*xdg != '/') {
    return std::string("XDG_RUNTIME_DIR \"") + xdg + "\" is not an absolute path; using \"" +
           FallbackRuntimeDirectory() + "/\"";
  }
  std::string problem = XdgRuntimeProblem(xdg);
  if (problem.empty()) return {};
  return problem + "; using \"" + FallbackRuntimeDirectory() + "/\" instead";
}

std::string ConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored, as its meaning would change with the working directory.
  if (xdg != nullptr && *xdg == '/') return WithSlash(xdg);
  return WithSlash(HomeDirectory()) + ".config/";
}

std::string StateDirectory() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && *xdg == '/') return WithSlash(xdg);
  return WithSlash(HomeDirectory()) + ".local/state/";
}

}  // namespace vellmark::platform
