// Starting another program, the way the shell's "OPEN" verb did.
//
// The program is started with its arguments as a list, never through a
// shell, so no argument text can add, split or redirect anything. It runs
// detached: in its own session, with standard input and output on
// /dev/null, no descriptor of ours, no signal blocked or ignored, and it is
// never left as a zombie of the caller. A Windows build must quote each argument by the platform's
// command-line rules for the same reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vellmark::platform {

// The started program (IsRunning tells whether it still runs); nullopt
// when it could not be started (not found, not executable).
std::optional<ProcessIdentity> ShellStart(const std::string& program,
                                          const std::vector<std::string>& arguments);
// The same; false when the program could not be started. The caller may
// ignore the result.
bool ShellOpen(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vellmark::platform
