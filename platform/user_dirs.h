// Where the per-user files live.
//
// RuntimeDirectory: $XDG_RUNTIME_DIR when it is set to a directory owned by
// this user that nobody else may write to (or that does not exist yet);
// else /tmp/vellmark-<uid>, which is created with mode 0700 and must be a
// real directory owned by this user and closed to everyone else. The
// pipe's socket and the server's instance lock live there, so a folder
// others can write to would let them pose as the server or block it.
// ConfigDirectory: $XDG_CONFIG_HOME, else $HOME/.config; the registry file
// lives under it. StateDirectory: $XDG_STATE_HOME, else $HOME/.local/state;
// the server's data directory (its working directory, with the seed file
// and its log) lives under it. All results end with '/'.
#pragma once

#include <string>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

class EUserDirectory : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
};

std::string RuntimeDirectory();
// Why $XDG_RUNTIME_DIR was passed over for the fallback, or empty when it
// was used or is not set (the server logs it).
std::string RuntimeDirectoryProblem();
std::string ConfigDirectory();
std::string StateDirectory();

// Creates a directory (and its parents) with the given mode when missing.
void MakeDirectories(const std::string& path, unsigned mode);

}  // namespace vellmark::platform
