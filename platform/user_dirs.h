// Where the per-user files live.
//
// RuntimeDirectory: $XDG_RUNTIME_DIR when set, else /tmp/vellmark-<uid>,
// which is created with mode 0700 and must be a real directory owned by
// this user and closed to everyone else; the pipe's socket and the
// server's instance lock live there. ConfigDirectory: $XDG_CONFIG_HOME,
// else $HOME/.config; the registry file lives under it. StateDirectory:
// $XDG_STATE_HOME, else $HOME/.local/state; the server's data directory
// (its working directory, with the seed file) lives under it.
// Both results end with '/'.
#pragma once

#include <string>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

class EUserDirectory : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
};

std::string RuntimeDirectory();
std::string ConfigDirectory();
std::string StateDirectory();

// Creates a directory (and its parents) with the given mode when missing.
void MakeDirectories(const std::string& path, unsigned mode);

}  // namespace vellmark::platform
